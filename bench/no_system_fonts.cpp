// The benchmark's baseline: a system without fonts, so that the program
// starts with the GUI library's built-in font and nothing else differs.
#include "app/fonts_dir.h"

SystemFonts find_system_fonts()
{
    return SystemFonts();
}
