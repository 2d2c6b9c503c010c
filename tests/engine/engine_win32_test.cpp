// The engine bridge on Windows, under Wine, with test engine DLLs: the
// library beside the executable is loaded by full path
// (GetModuleFileNameW + LoadLibraryW), exports are found by their exact
// decorated names (GetProcAddress), a library found only by the system's
// search (LoadLibraryExW) runs a session too, the current directory and PATH
// are never searched, and quitting releases the library (FreeLibrary).
// Each folder under engines/ holds a copy of this program; ctest runs there
// only the cases that fit its engine (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/bridge.h"
#include "tests/support/engines/test_engine_log.h"

namespace {

#define WIDE2(s) L##s
#define WIDE(s) WIDE2(s)
// A folder holding a test engine: the Microsoft-named one.
const std::wstring kEngineDir = WIDE(TEST_ENGINE_DIR);

std::wstring exe_dir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/") + 1);
}

std::wstring module_path(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

bool wait_for(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The engine the bridge loaded, once main2 has been entered.
const EngineLog* running_engine()
{
    const EngineLog* log = nullptr;
    wait_for([&] {
        HMODULE engine = GetModuleHandleW(L"libmorvex.dll");
        auto read =
            engine != nullptr ? reinterpret_cast<EngineLogFunction>(GetProcAddress(engine, "engine_log")) : nullptr;
        log = read != nullptr ? read() : nullptr;
        return log != nullptr && log->main2_calls > 0;
    });
    return log;
}

// One session with the default profile: started, seen in main2 with its
// arguments, stopped through exit2, then the quit releases the library.
void run_one_session(const std::wstring& expected_engine)
{
    start_streamer_worker();
    const EngineLog* log = running_engine();
    ASSERT_NE(log, nullptr) << "main2 was never called";
    EXPECT_EQ(module_path(GetModuleHandleW(L"libmorvex.dll")), expected_engine);
    EXPECT_EQ(log->first, 0);
    EXPECT_STREQ(log->identifier, "s13800000000");
    EXPECT_TRUE(log->third_null);

    stop_streamer();
    EXPECT_TRUE(wait_for([&] { return log->main2_returns == 1; })) << "main2 did not return after exit2";
    EXPECT_EQ(log->exit2_calls, 1);
    // The session is over and the library stays loaded until the quit.
    EXPECT_NE(GetModuleHandleW(L"libmorvex.dll"), nullptr);
}

TEST(Beside, SessionWithTheEngineBesideTheExecutable)
{
    run_one_session(exe_dir() + L"libmorvex.dll");
    release_libstreamer();
}

TEST(SystemSearch, SessionWithTheEngineInSystem32AndReleasedAtQuit)
{
    // Nothing beside the executable: the bare-name load must find the copy
    // in the system folder.
    wchar_t system_dir[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system_dir, MAX_PATH), 0u);
    const std::wstring installed = std::wstring(system_dir) + L"\\libmorvex.dll";
    ASSERT_TRUE(CopyFileW((kEngineDir + L"\\libmorvex.dll").c_str(), installed.c_str(), FALSE)) << GetLastError();

    start_streamer_worker();
    const EngineLog* log = running_engine();
    ASSERT_NE(log, nullptr) << "main2 was never called";
    EXPECT_EQ(module_path(GetModuleHandleW(L"libmorvex.dll")), installed);
    // Quit during the session: exit2, the worker leaves main2, FreeLibrary.
    release_libstreamer();
    EXPECT_EQ(GetModuleHandleW(L"libmorvex.dll"), nullptr) << "the library was not released at quit";
    EXPECT_TRUE(DeleteFileW(installed.c_str())) << GetLastError();
}

TEST(Nowhere, CurrentDirectoryAndPathAreNotSearched)
{
    // An engine in the current directory and on PATH must not be picked up:
    // the load fails with "module not found" and the bridge says so.
    ASSERT_TRUE(SetCurrentDirectoryW(kEngineDir.c_str())) << GetLastError();
    wchar_t path[32768] = {};
    GetEnvironmentVariableW(L"PATH", path, 32768);
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (kEngineDir + L";" + path).c_str()));

    testing::internal::CaptureStderr();
    start_streamer_worker();
    release_libstreamer();  // waits for the worker to end
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetModuleHandleW(L"libmorvex.dll"), nullptr);
    EXPECT_NE(err.find("libmorvex.dll"), std::string::npos) << err;
    EXPECT_NE(err.find("126"), std::string::npos) << err;  // ERROR_MOD_NOT_FOUND
}

}  // namespace
