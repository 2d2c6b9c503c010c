// What a renderer backend that takes texture uploads while running (the
// panel's SDL_Renderer2 backend) does after each frame, for tests that draw
// frames without a renderer: it makes, updates and drops the font atlas's
// textures as Dear ImGui asks, and says it did.
#pragma once

#include <imgui.h>

// Declares a context's renderer able to take uploads; call once after
// creating the context.
inline void take_texture_uploads()
{
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
}

// Call after ImGui::Render.
inline void upload_textures()
{
    for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
        if (tex->Status == ImTextureStatus_WantCreate) {
            tex->SetTexID(static_cast<ImTextureID>(1));
            tex->SetStatus(ImTextureStatus_OK);
        } else if (tex->Status == ImTextureStatus_WantUpdates) {
            tex->SetStatus(ImTextureStatus_OK);
        } else if (tex->Status == ImTextureStatus_WantDestroy) {
            tex->SetTexID(ImTextureID_Invalid);
            tex->SetStatus(ImTextureStatus_Destroyed);
        }
    }
}
