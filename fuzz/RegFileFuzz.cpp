// The settings-file reader on any bytes. What it takes must come back from a save as it was:
// written back it reads again, the second writing is the same as the first, every line the
// program does not set is kept as it was found, and the value the program sets reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "settings/RegFileFormat.h"

namespace {

constexpr std::string_view ProgramKey = "HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342";

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "RegFile: %s\n", what);
    std::abort();
}

// `to` holds what `from` holds, line for line and in the same order. Once the program has set
// "Com", that value of the program's key may differ, and the value or the whole key may have been
// added at the end.
void RequireKeptAsFound(const ks::RegFileDocument& from, const ks::RegFileDocument& to,
                        bool comSet) {
    Require(from.LeadingComments() == to.LeadingComments(), "a comment before the keys changed");
    const auto& fromKeys = from.Sections();
    const auto& toKeys = to.Sections();
    Require(toKeys.size() == fromKeys.size() || (comSet && toKeys.size() == fromKeys.size() + 1),
            "keys were lost or added");
    for (std::size_t i = 0; i < fromKeys.size(); ++i) {
        const ks::RegFileSection& key = fromKeys[i];
        Require(key.KeyName() == toKeys[i].KeyName() &&
                    (key.Text().empty() || key.Text() == toKeys[i].Text()),
                "a key line changed");
        const bool programKey = ks::SameRegistryName(key.KeyName(), ProgramKey);
        const auto& lines = key.Items();
        const auto& kept = toKeys[i].Items();
        Require(kept.size() == lines.size() ||
                    (comSet && programKey && kept.size() == lines.size() + 1),
                "lines were lost or added");
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const ks::RegFileItem& line = lines[k];
            if (comSet && programKey && line.isValue && ks::SameRegistryName(line.name, "Com")) {
                continue;
            }
            Require(line.isValue == kept[k].isValue && line.name == kept[k].name &&
                        line.data == kept[k].data &&
                        (line.text.empty() || line.text == kept[k].text),
                    "a line changed");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<ks::RegFileDocument> document = ks::ParseRegFile(bytes);
    if (!document) return 0;

    const std::optional<std::string> written = ks::FormatRegFile(*document);
    Require(written.has_value(), "a file that was read cannot be written back");
    const std::optional<ks::RegFileDocument> reread = ks::ParseRegFile(*written);
    Require(reread.has_value(), "a file written back cannot be read");
    Require(ks::FormatRegFile(*reread) == written, "writing the file again changes it");
    Require(reread->form.encoding == document->form.encoding &&
                reread->form.lineEnd == document->form.lineEnd,
            "the encoding or the line ends changed");
    RequireKeptAsFound(*document, *reread, false);

    ks::RegFileDocument saved = *document;
    const ks::RegistryData port{ks::RegDword, {5, 0, 0, 0}};
    saved.SectionFor(ProgramKey).SetValue("Com", port);
    const std::optional<std::string> savedBytes = ks::FormatRegFile(saved);
    Require(savedBytes.has_value(), "a saved value cannot be written");
    const std::optional<ks::RegFileDocument> afterSave = ks::ParseRegFile(*savedBytes);
    Require(afterSave.has_value(), "a file with a saved value cannot be read");
    Require(afterSave->HasKey(ProgramKey), "the saved key is lost");
    const ks::RegFileItem* com = afterSave->FindSection(ProgramKey)->FindValue("COM");
    Require(com != nullptr && com->data == port, "the saved value does not read back");
    RequireKeptAsFound(*document, *afterSave, true);
    return 0;
}
