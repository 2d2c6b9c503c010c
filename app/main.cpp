// The process: start-up, the frame loop and the fixed shutdown order. Owns the
// window, the renderer and the GUI context for the whole run.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdio>

#include "app/fonts.h"
#include "app/window_style.h"
#include "engine/bridge.h"
#include "ui/flags.h"
#include "ui/frame.h"

namespace {

void report_sdl_failure(const char* what)
{
    std::fprintf(stderr, "%s 失败: %s\n", what, SDL_GetError());
    std::fflush(stderr);
}

}  // namespace

// With <SDL.h> included, SDL's Windows wrapper reaches this as SDL_main.
int main(int, char*[])
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        report_sdl_failure("SDL_Init");
        return -1;
    }
    // Let the input method show its own candidate window.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");

    SDL_Window* window = SDL_CreateWindow("Maruvel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 720, 260,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        report_sdl_failure("SDL_CreateWindow");
        SDL_Quit();
        return -1;
    }
    remove_minimize_maximize_boxes(window);

    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        report_sdl_failure("SDL_CreateRenderer");
        SDL_DestroyWindow(window);
        SDL_Quit();
        return -1;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;  // no settings file is read or written
    load_fonts_chinese(io);

    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);

    init_ui_flags();
    const Uint32 window_id = SDL_GetWindowID(window);
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            // Closing only ever minimises; quitting is done from the status dialog.
            if (event.type == SDL_QUIT)
                SDL_MinimizeWindow(window);
            else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                     event.window.windowID == window_id)
                SDL_MinimizeWindow(window);
        }
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
            SDL_Delay(50);
            continue;
        }

        // Characters that this frame may show for the first time (a nickname,
        // typed text) are rendered into the font atlas before it starts.
        if (add_missing_glyphs(io)) {
            ImGui_ImplSDLRenderer_DestroyFontsTexture();
            ImGui_ImplSDLRenderer_CreateFontsTexture();
        }
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        control_panel_frame(window);
        ImGui::Render();

        SDL_RenderSetScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
        SDL_SetRenderDrawColor(renderer, 30, 30, 35, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer);

        if (quit_requested)
            break;
        first_frame = false;
    }

    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    release_libstreamer();
    return 0;
}
