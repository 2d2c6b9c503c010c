// The process: start-up, the frame loop and the fixed shutdown order. Owns the
// window, the renderer and the GUI context for the whole run.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_impl_sdlrenderer2.h>

#include <cmath>
#include <cstdio>

#include "app/fonts.h"
#include "app/library_floor.h"
#include "app/session.h"
#include "app/window_style.h"
#include "engine/bridge.h"
#include "ui/flags.h"
#include "ui/frame.h"

namespace {

// The window's size at scale 1.
constexpr int kWidth = 720;
constexpr int kHeight = 260;

// Nothing on the panel changes by itself, so with no input the loop sleeps.
// After input it keeps drawing for a moment, counted from the end of the frame
// that took the input (a sign-in may hold that frame for seconds), so that
// what the input set off (a popup sizing itself, the modal dimming fading
// in) is drawn to its end.
constexpr Uint32 kSettleMs = 300;
constexpr int kSettleFrames = 3;
// The longest sleep: a bound, so that nothing can stall the panel for good.
constexpr Uint32 kIdleWaitMs = 5000;
// While a text field has the focus its cursor blinks.
constexpr Uint32 kBlinkWaitMs = 400;

// The display scale the window, the layout and the font are made for now.
float applied_scale = 1.0f;

void report_sdl_failure(const char* what)
{
    std::fprintf(stderr, "%s 失败: %s\n", what, SDL_GetError());
    std::fflush(stderr);
}

int scaled_size(int size, float scale)
{
    return static_cast<int>(std::lround(size * scale));
}

// The window moved to a monitor of another scale (or the user changed it):
// the window keeps its size in proportion, and the layout and the font
// follow the new scale at once.
void follow_display_scale(SDL_Window* window)
{
    const float scale = display_scale(window);
    if (scale == applied_scale)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_SetWindowSize(window, scaled_size(w, scale / applied_scale), scaled_size(h, scale / applied_scale));
    applied_scale = scale;
    set_ui_scale(scale);
}

}  // namespace

// With <SDL.h> included, SDL's Windows wrapper reaches this as SDL_main.
int main(int, char*[])
{
    const Uint32 raise_event = SDL_RegisterEvents(2);
    const Uint32 end_event = raise_event + 1;
    route_session_end(end_event);
    if (hand_over_to_running_panel(raise_event))
        return 0;

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        report_sdl_failure("SDL_Init");
        return -1;
    }
    // Let the input method show its own candidate window.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");

    // Made hidden, so that it appears once at the display's scale.
    SDL_Window* window = SDL_CreateWindow("Maruvel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        report_sdl_failure("SDL_CreateWindow");
        SDL_Quit();
        return -1;
    }

    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        report_sdl_failure("SDL_CreateRenderer");
        SDL_DestroyWindow(window);
        SDL_Quit();
        return -1;
    }
    // After the renderer: an OpenGL renderer makes the native window anew.
    remove_minimize_maximize_boxes(window);
    set_window_icon(window);
    applied_scale = display_scale(window);
    if (applied_scale != 1.0f) {
        SDL_SetWindowSize(window, scaled_size(kWidth, applied_scale), scaled_size(kHeight, applied_scale));
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    SDL_ShowWindow(window);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;  // no settings file is read or written
    load_fonts_chinese(io);
    set_ui_scale(applied_scale);  // the dark style, at the display's scale
    ImGui_ImplSDL2_InitForSDLRenderer(window, renderer);
    ImGui_ImplSDLRenderer2_Init(renderer);

    init_ui_flags();
    const Uint32 window_id = SDL_GetWindowID(window);
    Uint32 settle_until = 0;
    int settle_frames = kSettleFrames;
    bool had_input = true;  // the start counts as input
    for (;;) {
        const bool minimized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
        const bool settling = settle_frames > 0 || !SDL_TICKS_PASSED(SDL_GetTicks(), settle_until);
        SDL_Event event;
        bool have_event;
        if (settling && !minimized)
            have_event = SDL_PollEvent(&event) == 1;
        else
            have_event = SDL_WaitEventTimeout(&event, io.WantTextInput && !minimized ? kBlinkWaitMs : kIdleWaitMs) == 1;

        for (; have_event; have_event = SDL_PollEvent(&event) == 1) {
            had_input = true;
            settle_frames = kSettleFrames;
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT) {
                // Closing only ever minimises; quitting is done from the status dialog.
                SDL_MinimizeWindow(window);
            } else if (event.type == SDL_WINDOWEVENT && event.window.windowID == window_id) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                    SDL_MinimizeWindow(window);
                else if (event.window.event == SDL_WINDOWEVENT_MOVED ||
                         event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                         event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
                    follow_display_scale(window);
            } else if (event.type == raise_event) {
                SDL_RestoreWindow(window);
                SDL_RaiseWindow(window);
            }
        }
        // The session is ending: leave as the status dialog's "退出" does.
        if (session_end_requested())
            break;
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)
            continue;

        ImGui_ImplSDLRenderer2_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        control_panel_frame(window);
        ImGui::Render();

        SDL_RenderSetScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
        SDL_SetRenderDrawColor(renderer, 30, 30, 35, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData(), renderer);
        SDL_RenderPresent(renderer);
        if (settle_frames > 0)
            --settle_frames;
        if (had_input)
            settle_until = SDL_GetTicks() + kSettleMs;
        had_input = false;

        if (quit_requested)
            break;
        first_frame = false;
    }

    ImGui_ImplSDLRenderer2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    release_libstreamer();
    return 0;
}
