#include "EraseTestSupport.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace erasetest {

void MakeTree(const std::string& root, std::initializer_list<std::string> entries)
{
    for (const auto& entry : entries) {
        const std::filesystem::path path = root + "/" + entry;
        if (entry.back() == '/') {
            std::filesystem::create_directories(path);
            continue;
        }
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << entry;
    }
}

const std::optional<std::string>& GermanLocaleDir()
{
    static const std::unique_ptr<testsupport::TTempDir> dir = std::make_unique<testsupport::TTempDir>();
    static const std::optional<std::string> built = []() -> std::optional<std::string> {
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (*dir / "de_DE.UTF-8") + "' >/dev/null 2>&1";
        if (testsupport::RunCommand(command) != 0 && !testsupport::FileExists(*dir / "de_DE.UTF-8/LC_NUMERIC"))
            return std::nullopt;
        return dir->Path();
    }();
    return built;
}

TGermanUserLocale::TGermanUserLocale(const std::string& category)
    : FPath("LOCPATH", GermanLocaleDir().value()), FLang("LANG", "C"), FAll("LC_ALL", std::nullopt),
      FCategory(category, "de_DE.UTF-8")
{
}

} // namespace erasetest
