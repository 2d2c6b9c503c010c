// Stands in for an older Dear ImGui's header: only its version.
#pragma once
#define IMGUI_VERSION "1.86"
#define IMGUI_VERSION_NUM 18600
