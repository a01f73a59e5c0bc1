#pragma once
// Sound essence embedded in an AAF file, as standard sound files: the essence
// of WAVE and plain PCM descriptors becomes a WAV file, that of AIFC
// descriptors an AIFF (or AIFF-C) file. Samples are copied in pieces from the
// AAF file to the new one; sizes never exceed what the stream really holds.
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace aaf {

class EmbeddedEssence {
public:
    // Opens the AAF file with its essence objects. Throws convert::FileSystemError
    // when it cannot be opened and convert::AafError when it is damaged.
    explicit EmbeddedEssence(const std::string& aaf_path);
    ~EmbeddedEssence();
    EmbeddedEssence(const EmbeddedEssence&) = delete;
    EmbeddedEssence& operator=(const EmbeddedEssence&) = delete;

    // What becomes of the essence of the source mob named by its MobID text
    // ("urn:smpte:umid:…"): not embedded; the file name extension it is written
    // with ("wav", "aif"); or why it cannot be extracted (compressed, damaged,
    // missing stream, not sound).
    struct Plan {
        bool embedded = false;
        std::string extension;  // empty when it cannot be extracted
        std::string problem;
    };
    Plan plan(const std::string& mob_urn) const;

    // Writes the essence of a mob whose plan has an extension to a new file at
    // `path` (never replacing one). Throws convert::FileSystemError when
    // writing fails and convert::AafError when the AAF file cannot be read;
    // a partly written file is removed.
    void write(const std::string& mob_urn, const std::string& path) const;

    // The most bytes of a stream searched for the header of its samples.
    static constexpr std::size_t max_header_bytes = std::size_t{1} << 20;

    struct SoundFile;

private:
    struct Opened;
    std::unique_ptr<Opened> _file;
    std::map<std::string, std::variant<std::string, std::shared_ptr<const SoundFile>>> _plans;
};

} // namespace aaf
