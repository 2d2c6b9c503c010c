// The account client's diagnostic line writer.
#include "account/diagnostics.h"

void print_line(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
