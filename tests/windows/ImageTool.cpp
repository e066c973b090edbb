// The Windows build's gzip images for the interoperability check
// (gzip-interop.sh): a Location into a gzip image, and any image back onto a
// Location, through the same engine the backup and restore use.
//   dw-image backup LOCATION IMAGE.gz
//   dw-image restore IMAGE LOCATION
#include "engine/CopyCompressedData.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 || (std::string(argv[1]) != "backup" && std::string(argv[1]) != "restore")) {
        std::fprintf(stderr, "usage: dw-image backup LOCATION IMAGE.gz | restore IMAGE LOCATION\n");
        return 2;
    }
    const bool backup = std::string(argv[1]) == "backup";
    try {
        CopyCompressedData(argv[2], argv[3], backup, clDefault, 0, "card.img", -1, 1 << 20, nullptr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dw-image: %s\n", error.what());
        return 1;
    }
    return 0;
}
