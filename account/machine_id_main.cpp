// maruvel-machine-id: prints this PC's machine identity exactly as the
// panel's login sends it, so that the demo and the tests can bind it to an
// account on the service beforehand. Exit status 1 when there is none.
#include <cstdio>

#include "account/machine_identity.h"

int main()
{
    const std::optional<std::string> id = query_macaddr();
    if (!id)
        return 1;
    std::printf("%s\n", id->c_str());
    return 0;
}
