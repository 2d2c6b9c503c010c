// The engine bridge against the test engines. The build places a copy of this
// program in each test engine's folder, beside its libmorvex.so, and runs
// there only the cases meant for that engine, each in a process of its own
// (a loaded library and its reference count outlive a case).
#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "account/profile.h"
#include "engine/bridge.h"
#include "engine/bridge_seam.h"
#include "tests/support/engines/probe.h"

// The bridge's seam: a worker that has published its engine waits here while
// a test holds it, before it takes the bridge's lock to enter main2.
std::mutex g_seam_mutex;
std::condition_variable g_seam_changed;
bool g_hold_published = false;
bool g_worker_held = false;

void bridge_worker_published()
{
    std::unique_lock<std::mutex> lock(g_seam_mutex);
    g_worker_held = g_hold_published;
    g_seam_changed.notify_all();
    g_seam_changed.wait(lock, [] { return !g_hold_published; });
    g_worker_held = false;
}

namespace {

void hold_published_workers(bool hold)
{
    std::lock_guard<std::mutex> lock(g_seam_mutex);
    g_hold_published = hold;
    g_seam_changed.notify_all();
}

bool wait_for_held_worker()
{
    std::unique_lock<std::mutex> lock(g_seam_mutex);
    return g_seam_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_worker_held; });
}

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string executable_directory()
{
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::filesystem::path(std::string(path, length > 0 ? length : 0)).parent_path().string();
}

int thread_count()
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}

// Threads of the process when no worker runs. One thread is started and
// joined first, so that helpers a runtime starts with the first thread (the
// thread sanitizer's) are counted in.
int g_threads_without_worker = 0;

class CountThreads : public testing::Environment {
    void SetUp() override
    {
        std::thread([] {}).join();
        g_threads_without_worker = thread_count();
    }
};
testing::Environment* const g_count_threads = testing::AddGlobalTestEnvironment(new CountThreads);

// The bridge does not tell when its worker is gone; the process's thread list does.
bool wait_for_worker_to_end()
{
    for (int i = 0; i < 10000; ++i) {
        if (thread_count() <= g_threads_without_worker)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool inside_main2(const EngineRecord& r)
{
    return r.inside_main2 == 1;
}

bool outside_main2(const EngineRecord& r)
{
    return r.inside_main2 == 0;
}

// --- the engine beside the executable, one export form per test engine -------

struct ExportForm {
    const char* folder;
    const char* main2;  // the export the bridge must call
    const char* exit2;
};

class ExportForms : public testing::TestWithParam<ExportForm> { };

TEST_P(ExportForms, SessionRunsThroughTheFirstNameOfEachTable)
{
    const ExportForm& form = GetParam();
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    EngineRecord r = engine_record();
    EXPECT_EQ(r.main2_export, form.main2);
    EXPECT_EQ(r.engine_path, executable_directory() + "/libmorvex.so");
    // The default profile's phone behind the prefix s, with 0 and null around it.
    EXPECT_EQ(r.last_first, 0);
    EXPECT_EQ(r.last_identifier, "s13800000000");
    EXPECT_TRUE(r.last_third_null);

    stop_streamer();
    ASSERT_TRUE(wait_for_engine(outside_main2));
    ASSERT_TRUE(wait_for_worker_to_end());
    r = engine_record();
    EXPECT_EQ(r.exit2_export, form.exit2);
    EXPECT_EQ(r.exit2_calls, 1);
    EXPECT_EQ(r.main2_calls, 1);
    EXPECT_EQ(r.decoy_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Beside, ExportForms,
                         testing::Values(ExportForm{"gnu", "_Z5main2iPKcPPc", "_Z5exit2v"},
                                         ExportForm{"plain", "main2", "exit2"},
                                         ExportForm{"underscore", "_main2", "_exit2"},
                                         ExportForm{"gnu_char", "_Z5main2iPcPPc", "_exit2"},
                                         ExportForm{"msvc", "?main2@@YAHHPEBDPEAPEAD@Z", "?exit2@@YAHXZ"},
                                         ExportForm{"msvc_char", "?main2@@YAHHPEADPEAPEAD@Z", "exit2"},
                                         // Also exports "main2" and "?exit2@@YAHXZ", which do nothing.
                                         ExportForm{"both", "_Z5main2iPKcPPc", "exit2"}),
                         [](const testing::TestParamInfo<ExportForm>& info) { return std::string(info.param.folder); });

// --- entry points missing -----------------------------------------------------

struct MissingCase {
    const char* folder;
    const char* message;
};

class MissingEntries : public testing::TestWithParam<MissingCase> { };

TEST_P(MissingEntries, NamesWhatIsMissingReleasesTheLibraryAndStaysIdle)
{
    CaptureStderr();
    start_streamer_worker();
    ASSERT_TRUE(wait_for_worker_to_end());
    EXPECT_EQ(GetCapturedStderr(), std::string(GetParam().message) + "\n");
    EngineRecord r = engine_record();
    EXPECT_EQ(r.loads, 1);
    EXPECT_EQ(r.unloads, 1);
    EXPECT_EQ(r.main2_calls, 0);

    stop_streamer();  // nothing was published, so not even an exit2 that exists is called
    EXPECT_EQ(engine_record().exit2_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Beside, MissingEntries,
    testing::Values(MissingCase{"no_main2", "未找到 main2/exit2（已试 C 名与常见 C++ 修饰名）。缺：main2 。"
                                            "请在 DLL 旁执行：objdump -p libmorvex.so | findstr /i main exit"},
                    MissingCase{"no_exit2", "未找到 main2/exit2（已试 C 名与常见 C++ 修饰名）。缺：exit2 。"
                                            "请在 DLL 旁执行：objdump -p libmorvex.so | findstr /i main exit"},
                    MissingCase{"neither", "未找到 main2/exit2（已试 C 名与常见 C++ 修饰名）。缺：main2 exit2 。"
                                           "请在 DLL 旁执行：objdump -p libmorvex.so | findstr /i main exit"}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.folder); });

// --- the system's search (LD_LIBRARY_PATH set by the test's registration) -----

TEST(SystemSearch, FindsTheEngineWhenNoneIsBesideTheExecutable)
{
    ASSERT_FALSE(std::filesystem::exists(executable_directory() + "/libmorvex.so"));
    const char* search = std::getenv("LD_LIBRARY_PATH");
    ASSERT_NE(search, nullptr);

    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    EngineRecord r = engine_record();
    EXPECT_EQ(r.engine_path, std::string(search) + "/libmorvex.so");
    EXPECT_EQ(r.last_identifier, "s13800000000");
    stop_streamer();
    ASSERT_TRUE(wait_for_engine(outside_main2));
    ASSERT_TRUE(wait_for_worker_to_end());
}

TEST(Nowhere, ReportsTheLoadErrorStaysIdleAndALaterStartSearchesAgain)
{
    ASSERT_FALSE(std::filesystem::exists(executable_directory() + "/libmorvex.so"));
    const char* search = std::getenv("LD_LIBRARY_PATH");
    ASSERT_NE(search, nullptr);
    const std::string found_later = std::string(search) + "/libmorvex.so";
    std::filesystem::remove(found_later);

    CaptureStderr();
    start_streamer_worker();
    ASSERT_TRUE(wait_for_worker_to_end());
    // ENOENT, as the failed search by bare name left it.
    EXPECT_EQ(GetCapturedStderr(), "无法加载 libmorvex.so（错误码 2）\n");
    stop_streamer();

    // The next start runs the whole search again and finds what appeared meanwhile.
    std::filesystem::copy_file(TEST_ENGINES_DIR "/plain/libmorvex.so", found_later);
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    EXPECT_EQ(engine_record().engine_path, found_later);
    stop_streamer();
    ASSERT_TRUE(wait_for_engine(outside_main2));
    ASSERT_TRUE(wait_for_worker_to_end());
    std::filesystem::remove(found_later);
}

// --- sessions over time, with the engine that exports plain names -------------

TEST(Sessions, Main2ReturningOnItsOwnLeavesNothingToStop)
{
    set_engine_mode(EngineMode::kReturnAtOnce);
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine([](const EngineRecord& r) { return r.main2_calls == 1; }));
    ASSERT_TRUE(wait_for_worker_to_end());

    stop_streamer();
    EXPECT_EQ(engine_record().exit2_calls, 0);
}

TEST(Sessions, SecondSessionLoadsTheSameModuleAndCallsMain2Again)
{
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    stop_streamer();
    ASSERT_TRUE(wait_for_engine(outside_main2));
    ASSERT_TRUE(wait_for_worker_to_end());

    userphone = "13900000001";
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine([](const EngineRecord& r) { return r.main2_calls == 2 && r.inside_main2 == 1; }));
    stop_streamer();
    ASSERT_TRUE(wait_for_engine(outside_main2));
    ASSERT_TRUE(wait_for_worker_to_end());

    const EngineRecord r = engine_record();
    EXPECT_EQ(r.identifiers, "s13800000000 s13900000001 ");
    EXPECT_EQ(r.exit2_calls, 2);
    // The library stayed loaded between the sessions: initialised once, never finalised.
    EXPECT_EQ(r.loads, 1);
    EXPECT_EQ(r.unloads, 0);
}

TEST(Sessions, StartWhileAnEarlierMain2WindsDownRunsAfterItWithTheNewPhone)
{
    set_engine_mode(EngineMode::kIgnoreExit2);  // the earlier session outlives its stop
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    stop_streamer();

    userphone = "13900000002";
    start_streamer_worker();
    EXPECT_EQ(engine_record().exit2_calls, 2);  // the start asked the earlier session to end as well
    EXPECT_FALSE(wait_for_engine([](const EngineRecord& r) { return r.main2_calls > 1; }, 1));

    finish_one_main2();  // the earlier main2 returns; the queued start follows
    ASSERT_TRUE(wait_for_engine([](const EngineRecord& r) { return r.main2_calls == 2 && r.inside_main2 == 1; }));
    userphone = "13900000003";  // later changes do not reach the queued session
    finish_one_main2();
    ASSERT_TRUE(wait_for_engine(outside_main2));
    ASSERT_TRUE(wait_for_worker_to_end());

    const EngineRecord r = engine_record();
    EXPECT_EQ(r.identifiers, "s13800000000 s13900000002 ");
    EXPECT_EQ(r.most_inside_main2, 1);
}

TEST(Sessions, StopAfterAQueuedStartDropsIt)
{
    set_engine_mode(EngineMode::kIgnoreExit2);  // the earlier session outlives its stop
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    stop_streamer();
    start_streamer_worker();  // queued behind the winding-down session
    stop_streamer();          // and taken back: the panel shows no session
    finish_one_main2();
    ASSERT_TRUE(wait_for_worker_to_end());
    EXPECT_EQ(engine_record().main2_calls, 1);
}

TEST(Sessions, StartWhileLoadingRunsOnlyTheNewSessionOnceTheFirstWorkerIsDone)
{
    hold_engine_loads(true);
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine([](const EngineRecord& r) { return r.load_held; }));

    userphone = "13900000004";
    start_streamer_worker();  // the first worker is still loading
    EXPECT_EQ(thread_count(), g_threads_without_worker + 1);
    hold_engine_loads(false);

    ASSERT_TRUE(wait_for_engine(inside_main2));
    stop_streamer();
    ASSERT_TRUE(wait_for_engine(outside_main2));
    ASSERT_TRUE(wait_for_worker_to_end());
    const EngineRecord r = engine_record();
    EXPECT_EQ(r.identifiers, "s13900000004 ");
    EXPECT_EQ(r.most_inside_main2, 1);
}

TEST(Sessions, StopWhileLoadingNeverEntersMain2AndReleasesTheLibrary)
{
    hold_engine_loads(true);
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine([](const EngineRecord& r) { return r.load_held; }));
    stop_streamer();
    hold_engine_loads(false);
    ASSERT_TRUE(wait_for_worker_to_end());

    EngineRecord r = engine_record();
    EXPECT_EQ(r.main2_calls, 0);
    EXPECT_EQ(r.exit2_calls, 0);
    EXPECT_EQ(r.unloads, 1);
    stop_streamer();
    EXPECT_EQ(engine_record().exit2_calls, 0);
}

// --- an engine whose exit2 answers only once main2 has returned -------------------
// Such an exit2 can come while the worker is between publishing the engine
// and entering main2; nothing the worker needs there may be held meanwhile.

// Starts a session with that engine, holds its worker right after publishing,
// runs `ui` (which may wait in exit2) on a thread of its own, lets the worker
// go once exit2 has had time to start waiting, and waits for `ui` to end.
void with_worker_held_after_publishing(void (*ui)())
{
    set_engine_mode(EngineMode::kExit2WaitsForMain2);
    hold_published_workers(true);
    start_streamer_worker();
    ASSERT_TRUE(wait_for_held_worker());
    std::thread ui_thread(ui);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    hold_published_workers(false);
    ui_thread.join();
}

TEST(Exit2Waits, StopRightAfterPublishingLetsMain2RunAndReturn)
{
    with_worker_held_after_publishing(stop_streamer);
    ASSERT_TRUE(wait_for_worker_to_end());
    const EngineRecord r = engine_record();
    EXPECT_EQ(r.main2_calls, 1);
    EXPECT_EQ(r.exit2_calls, 1);
    EXPECT_EQ(r.exit2_waits_given_up, 0);
}

TEST(Exit2Waits, StartRightAfterPublishingRunsAfterTheEndedSession)
{
    // The start ends the earlier session through its exit2 and queues itself.
    with_worker_held_after_publishing([] {
        userphone = "13900000005";
        start_streamer_worker();
    });
    ASSERT_TRUE(wait_for_engine([](const EngineRecord& r) { return r.main2_calls == 2 && r.inside_main2 == 1; }));
    stop_streamer();
    ASSERT_TRUE(wait_for_worker_to_end());
    const EngineRecord r = engine_record();
    EXPECT_EQ(r.identifiers, "s13800000000 s13900000005 ");
    EXPECT_EQ(r.exit2_waits_given_up, 0);
}

TEST(Exit2Waits, QuitDuringASessionReleasesTheLibrary)
{
    set_engine_mode(EngineMode::kExit2WaitsForMain2);
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    release_libstreamer();
    const EngineRecord r = engine_record();
    EXPECT_EQ(r.exit2_waits_given_up, 0);
    EXPECT_EQ(r.inside_main2, 0);
    EXPECT_EQ(r.unloads, 1);
}

// --- quit ----------------------------------------------------------------------

TEST(Quit, DuringASessionStopsItWaitsAndReleasesTheLibrary)
{
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    release_libstreamer();

    const EngineRecord r = engine_record();
    EXPECT_EQ(r.exit2_calls, 1);
    EXPECT_EQ(r.inside_main2, 0);
    EXPECT_EQ(r.unloads, 1);
    EXPECT_EQ(r.unloads_inside_main2, 0);
}

TEST(Quit, WhileLoadingNeverEntersMain2)
{
    hold_engine_loads(true);
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine([](const EngineRecord& r) { return r.load_held; }));
    std::thread loader([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        hold_engine_loads(false);  // the load completes while the quit waits
    });
    release_libstreamer();
    loader.join();
    ASSERT_TRUE(wait_for_worker_to_end());
    EXPECT_EQ(engine_record().main2_calls, 0);
}

TEST(Quit, EngineIgnoringTheStopKeepsItsLibraryLoaded)
{
    set_engine_mode(EngineMode::kIgnoreExit2);
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    release_libstreamer();  // gives up after its bounded wait
    EngineRecord r = engine_record();
    EXPECT_EQ(r.exit2_calls, 1);
    EXPECT_EQ(r.inside_main2, 1);
    EXPECT_EQ(r.unloads, 0);

    finish_one_main2();
    ASSERT_TRUE(wait_for_worker_to_end());
    r = engine_record();
    EXPECT_EQ(r.unloads, 0);
    EXPECT_EQ(r.unloads_inside_main2, 0);
}

TEST(Quit, AfterTheSessionsEndedReleasesNothing)
{
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    stop_streamer();
    ASSERT_TRUE(wait_for_worker_to_end());
    release_libstreamer();
    const EngineRecord r = engine_record();
    EXPECT_EQ(r.exit2_calls, 1);
    EXPECT_EQ(r.unloads, 0);
}

// --- no thread ------------------------------------------------------------------

TEST(Threads, CreationFailureWritesOneLineAndLeavesTheBridgeIdle)
{
    // A default stack larger than any address space makes every new thread fail.
    pthread_attr_t usual, impossible;
    ASSERT_EQ(pthread_getattr_default_np(&usual), 0);
    ASSERT_EQ(pthread_getattr_default_np(&impossible), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&impossible, size_t(1) << 50), 0);
    ASSERT_EQ(pthread_setattr_default_np(&impossible), 0);
    CaptureStderr();
    start_streamer_worker();
    const std::string output = GetCapturedStderr();
    ASSERT_EQ(pthread_setattr_default_np(&usual), 0);
    pthread_attr_destroy(&impossible);
    pthread_attr_destroy(&usual);

    EXPECT_EQ(output.rfind("无法创建远程设计线程（", 0), 0u) << output;
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    EXPECT_EQ(thread_count(), g_threads_without_worker);

    // Idle, not waiting for a worker that never came: the next start runs.
    start_streamer_worker();
    ASSERT_TRUE(wait_for_engine(inside_main2));
    stop_streamer();
    ASSERT_TRUE(wait_for_engine(outside_main2));
    ASSERT_TRUE(wait_for_worker_to_end());
}

// --- many sessions in quick succession -------------------------------------------

TEST(Stress, ThousandCyclesNeverRunTwoMain2NorUnloadUnderOne)
{
    // main2 blocks until exit2; an exit2 that comes before main2 is kept, so a
    // stop racing with the start still ends that session.
    auto entered_since = [](int calls) {
        return wait_for_engine([calls](const EngineRecord& r) { return r.main2_calls > calls; });
    };
    for (int cycle = 0; cycle < 1000; ++cycle) {
        const int calls = engine_record().main2_calls;
        switch (cycle % 4) {
        case 0:  // stop at once, most often while the worker is still loading
            start_streamer_worker();
            stop_streamer();
            break;
        case 1:  // a double start, then a stop
            start_streamer_worker();
            start_streamer_worker();
            ASSERT_TRUE(entered_since(calls)) << "cycle " << cycle;
            stop_streamer();
            break;
        case 2:  // quit during a session
            start_streamer_worker();
            ASSERT_TRUE(entered_since(calls)) << "cycle " << cycle;
            release_libstreamer();
            break;
        case 3:  // stop, start again before main2 has returned, stop
            start_streamer_worker();
            ASSERT_TRUE(entered_since(calls)) << "cycle " << cycle;
            stop_streamer();
            start_streamer_worker();
            stop_streamer();
            break;
        }
    }
    release_libstreamer();
    ASSERT_TRUE(wait_for_worker_to_end());

    const EngineRecord r = engine_record();
    EXPECT_EQ(r.most_inside_main2, 1);
    EXPECT_EQ(r.inside_main2, 0);
    EXPECT_EQ(r.unloads_inside_main2, 0);
    EXPECT_GE(r.main2_calls, 750);  // every cycle but the stop-at-once ones runs a session
}

}  // namespace
