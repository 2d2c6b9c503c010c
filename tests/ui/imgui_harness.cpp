// See imgui_harness.h.
#include "tests/ui/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <map>

#include "ui/flags.h"
#include "tests/support/imgui_textures.h"
#include "ui/frame.h"

namespace {

// Runs the panel's frame step on an ImGui context with no real window behind it and reads the
// outcome back from ImGui's own state. harness_begin() comes first and harness_end() last; in
// between, the helpers share ImGui's current context. click_at() is built on run_frame(), and
// find_item() runs many frames while it moves the mouse from point to point, so it and
// click_item() advance the panel and let one-frame flags expire. The window pointer handed to the
// step refers to no object and must not be dereferenced.
SDL_Window* const kFakeWindow = reinterpret_cast<SDL_Window*>(0x1);

// A CJK font at the built-in font's size (the display scale is the
// style's), so that layouts match and drawn Chinese text can be read back.
void add_test_font(ImFontAtlas* atlas)
{
    // Inclusive first and last pairs ended by 0; static because the atlas keeps the pointer. The
    // last pair covers full-width signs such as "：".
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x3000, 0x303F, 0x4E00, 0x9FFF, 0xFF00, 0xFFEF, 0};
    ImFontConfig config;
    config.Flags |= ImFontFlags_NoLoadError;
    // With NoLoadError a missing font file gives a null result instead of an assertion; the
    // built-in font then has no Chinese glyphs for drawn_text() to find.
    if (atlas->AddFontFromFileTTF(TEST_CJK_FONT, 13.0f, &config, ranges) == nullptr)
        atlas->AddFontDefault();
}

}  // namespace

void harness_begin(float width, float height, float scale)
{
    ImGui::CreateContext();
    take_texture_uploads();
    add_test_font(ImGui::GetIO().Fonts);
    set_ui_scale(scale);
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file, window positions neither load from disk nor carry over to another test.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.AddMousePosEvent(-1000.0f, -1000.0f);
    init_ui_flags();
}

void harness_end()
{
    ImGui::DestroyContext();
}

void run_frame(const std::function<void()>& after)
{
    ImGui::NewFrame();
    control_panel_frame(kFakeWindow);
    if (after)
        after();
    ImGui::Render();
    upload_textures();
    if (!quit_requested)
        first_frame = false;
}

// A callback that assigns keeps the release frame's value; one that uses |= catches a flag raised
// in any of the three frames.
void click_at(float x, float y, const std::function<void()>& after)
{
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    io.AddMouseButtonEvent(0, false);
    run_frame(after);
    io.AddMouseButtonEvent(0, true);
    run_frame(after);
    io.AddMouseButtonEvent(0, false);
    run_frame(after);
}

std::string drawn_text()
{
    // Every glyph is a textured quad whose first corner carries the glyph's
    // top-left texture coordinate; read those back into characters.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The size has to be the one the text was drawn at, since another size has its own glyphs and
    // texture coordinates.
    ImFontBaked* baked = ImGui::GetIO().Fonts->Fonts[0]->GetFontBaked(style.FontSizeBase * style.FontScaleMain *
                                                                      style.FontScaleDpi);
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (const ImFontGlyph& g : baked->Glyphs)
        if (g.Visible)
            by_uv[{g.U0, g.V0}] = &g;

    std::string out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
            // The third vertex of a glyph quad is its bottom-right corner; checking it as well
            // rules out vertices that match by their first coordinate alone.
            if (it == by_uv.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1)
                continue;
            const unsigned c = it->second->Codepoint;
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                // Three bytes are enough because the loaded ranges end at 0xFFEF; for example
                // U+767B "登" becomes E7 99 BB.
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            // Together with the loop's own step this passes the quad's four vertices; where
            // nothing matches, the scan moves on by one.
            i += 3;
        }
        out += '\n';
    }
    return out;
}

ImVec2 find_item(const char* window_name, const char* label)
{
    // A window that has just appeared gets its size in its second frame.
    const ImVec2 saved = ImGui::GetIO().MousePos;
    ImGui::GetIO().AddMousePosEvent(-1000.0f, -1000.0f);
    run_frame();
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (window == nullptr || !window->Active) {
        ADD_FAILURE() << "window " << window_name << " is not shown";
        return ImVec2(-1000, -1000);
    }
    // The id is hashed from the window's own id stack, so a widget submitted under a pushed id is
    // not found by its label.
    const ImGuiID id = window->GetID(label);
    // Scan the window on a coarse grid; the first hovered point gives a row
    // and column inside the item, then walk out to its edges.
    const ImRect r = window->Rect();
    auto hovered_at = [&](float x, float y) {
        ImGui::GetIO().AddMousePosEvent(x, y);
        bool hit = false;
        // HoveredId is set while the widgets are submitted and reset by the next NewFrame, so it
        // is read within the frame.
        run_frame([&] { hit = GImGui->HoveredId == id; });
        return hit;
    };
    // Points 5 pixels apart cannot step over a button 24 pixels high: at least four rows of the
    // grid cross it.
    for (float y = r.Min.y + 2; y < r.Max.y; y += 5) {
        for (float x = r.Min.x + 2; x < r.Max.x; x += 5) {
            if (!hovered_at(x, y))
                continue;
            float x0 = x, x1 = x, y0 = y, y1 = y;
            // Each step is one pixel and one frame. If the first hit is at 12 and the item answers
            // from 10 to 19, the centre is 14.5.
            while (hovered_at(x0 - 1, y))
                x0 -= 1;
            while (hovered_at(x1 + 1, y))
                x1 += 1;
            while (hovered_at(x, y0 - 1))
                y0 -= 1;
            while (hovered_at(x, y1 + 1))
                y1 += 1;
            ImGui::GetIO().AddMousePosEvent(saved.x, saved.y);
            return ImVec2((x0 + x1) * 0.5f, (y0 + y1) * 0.5f);
        }
    }
    ImGui::GetIO().AddMousePosEvent(saved.x, saved.y);
    ADD_FAILURE() << "no item " << label << " in " << window_name;
    return ImVec2(-1000, -1000);
}

void click_item(const char* window_name, const char* label, const std::function<void()>& after)
{
    // For a missing item the point is (-1000, -1000): the failure is recorded and the click lands
    // outside the display.
    const ImVec2 at = find_item(window_name, label);
    click_at(at.x, at.y, after);
}

bool popup_open(const char* name)
{
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    // ImGui keeps a window after its popup closes, so finding it by name is not enough; Active
    // tells whether the last frame submitted it.
    return window != nullptr && window->Active && (window->Flags & ImGuiWindowFlags_Popup);
}

ImVec2 window_centre(const char* name)
{
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window == nullptr)
        return ImVec2(-1, -1);
    return ImVec2(window->Pos.x + window->Size.x * 0.5f, window->Pos.y + window->Size.y * 0.5f);
}
