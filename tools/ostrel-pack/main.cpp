// ostrel-pack: the build tool outside the program. Makes packages from build
// descriptions, fills them into built executables, shows them, and makes test images.
#include <filesystem>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "description.h"
#include "file_io.h"
#include "package/executable_package.h"
#include "package/firmware_image.h"
#include "package/package_check.h"
#include "package/parameter_block.h"
#include "show.h"
#include "source.h"
#include "stored_slots.h"
#include "tools_version.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::pack;

namespace {

// A package file as it is, or the package inside an executable.
std::vector<std::uint8_t> LoadPackage(const fs::path& path) {
    std::vector<std::uint8_t> bytes = ReadFile(path);
    if (bytes.size() == PackageSize) {
        return bytes;
    }
    std::size_t offset = FindEmbeddedPackage(bytes);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + PackageSize)};
}

// A package to show: what `fill` would refuse is refused here too.
std::vector<std::uint8_t> LoadCheckedPackage(const fs::path& path) {
    std::vector<std::uint8_t> package = LoadPackage(path);
    try {
        CheckPackage(package);
    } catch (const BuildError& e) {
        throw std::runtime_error("'" + path.string() + "' is no package: " + e.what());
    }
    return package;
}

// The build description of a package, its slot images written into `imagesDir`. The
// images are made in a directory beside it first and moved there only when the package
// has been described whole, so that a package that cannot be described writes nothing.
nlohmann::json DescribeInto(const std::vector<std::uint8_t>& package, fs::path imagesDir) {
    if (!imagesDir.has_filename()) {
        imagesDir = imagesDir.parent_path(); // "dir/" names "dir"
    }
    fs::path staging = imagesDir;
    staging += ".ostrel-pack.tmp";
    fs::remove_all(staging);
    fs::create_directories(staging);
    nlohmann::json description;
    try {
        description = DescribePackage(package, staging);
        fs::create_directories(imagesDir);
        for (auto& slot : description["slots"]) {
            const fs::path name = fs::path(slot["image"]["file"].get<std::string>()).filename();
            fs::rename(staging / name, imagesDir / name);
            slot["image"]["file"] = fs::absolute(imagesDir / name).string();
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    fs::remove_all(staging);
    return description;
}

void WarnOfStoredScrambledSlots(std::vector<std::uint8_t> bytes) {
    for (const std::string& warning : StoredScrambledSlotWarnings(Package(bytes))) {
        std::cerr << "ostrel-pack: " << warning << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"ostrel-pack: makes, fills and shows Ostrel packages and test firmware images"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("ostrel-pack ") + kToolsVersion);
    app.footer("Exit codes: 0 done; 1 a file or description refused (the reason on standard error, "
               "nothing written); 2 a command line that does not do. See docs/package.md.");

    std::string description, output, packagePath, executable, showPath, imagesDir;
    bool asJson = false;

    auto* make = app.add_subcommand("make", "make a package file from a build description");
    make->add_option("description", description, "build description (JSON)")->required();
    make->add_option("-o,--output", output, "package file to write")->required();

    auto* fill = app.add_subcommand("fill", "write a package into a built executable");
    fill->add_option("package", packagePath, "package file")->required();
    fill->add_option("executable", executable, "executable carrying the embedded package")->required();
    fill->add_option("-o,--output", output, "write the filled executable here instead of in place");

    auto* show = app.add_subcommand("show", "print a package file or an executable's package");
    show->add_option("file", showPath, "package file or executable")->required();
    show->add_flag("--json", asJson, "print a build description instead (needs --images)");
    show->add_option("--images", imagesDir, "directory for the slot images of --json");

    TestImageRecipe wanted;
    std::string form = "A";
    auto* image = app.add_subcommand("image", "make a test firmware image");
    image->add_option("-o,--output", output, "image file to write")->required();
    // Read as signed numbers and range-checked, so that a negative value is refused
    // rather than wrapped.
    std::int64_t size = static_cast<std::int64_t>(wanted.Size);
    std::int64_t offset = static_cast<std::int64_t>(wanted.TemplateOffset);
    std::int64_t seed = wanted.Seed;
    const auto areaRange = CLI::Range(std::int64_t{0}, static_cast<std::int64_t>(ImageAreaSize));
    image->add_option("--size", size, "image size in bytes")->check(areaRange)->capture_default_str();
    image->add_option("--vendor", wanted.Vendor, "INQUIRY vendor identification (8 characters)");
    image->add_option("--product", wanted.Product, "INQUIRY product identification (16 characters)");
    image->add_option("--revision", wanted.Revision, "INQUIRY revision (4 characters)");
    image->add_option("--offset", offset, "offset of the INQUIRY template")
        ->check(areaRange)
        ->capture_default_str();
    image->add_option("--form", form, "template form the reader recognises: A or B")->capture_default_str();
    image->add_option("--seed", seed, "seed of the filler bytes")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{0xFFFFFFFF}))
        ->capture_default_str();
    image->add_option("--tag", wanted.Tag, "16 printable characters that end the image");
    image->add_flag("--packaged", wanted.Packaged, "wrap as a packaged image (head, body, sums)");

    auto* source =
        app.add_subcommand("source", "write the C++ source of the embedded array for a description");
    source->add_option("description", description, "build description (JSON)")->required();
    source->add_option("-o,--output", output, "source file to write")->required();
    source->group(""); // used by the build itself

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here with 0; a command line that does not do with 2.
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        std::cerr << "ostrel-pack: " << e.what() << " (see --help)\n";
        return 2;
    }

    try {
        if (*make) {
            std::vector<std::uint8_t> package = MakeFromDescriptionFile(description);
            WriteFileAtomic(output, package);
            WarnOfStoredScrambledSlots(package);
        } else if (*fill) {
            std::vector<std::uint8_t> package = ReadFile(packagePath);
            if (package.size() != PackageSize) {
                throw std::runtime_error("'" + packagePath + "' is " + std::to_string(package.size()) +
                                         " bytes, a package is " + std::to_string(PackageSize));
            }
            try {
                CheckPackage(package);
            } catch (const BuildError& e) {
                throw std::runtime_error("'" + packagePath + "' is no package to fill: " + e.what());
            }
            std::vector<std::uint8_t> file = ReadFile(executable);
            std::size_t offset = FindEmbeddedPackage(file);
            std::copy(package.begin(), package.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
            WriteFileAtomic(output.empty() ? executable : output, file, executable);
        } else if (*show) {
            std::vector<std::uint8_t> package = LoadCheckedPackage(showPath);
            if (asJson) {
                if (imagesDir.empty()) {
                    throw std::runtime_error("--json needs --images DIRECTORY for the slot images");
                }
                std::cout << DescribeInto(package, imagesDir)
                                 .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                          << "\n";
            } else {
                std::cout << ShowPackage(package);
                WarnOfStoredScrambledSlots(package);
            }
        } else if (*image) {
            wanted.Form = form.size() == 1 ? form[0] : '?';
            wanted.Size = static_cast<std::size_t>(size);
            wanted.TemplateOffset = static_cast<std::size_t>(offset);
            wanted.Seed = static_cast<std::uint32_t>(seed);
            WriteFileAtomic(output, MakeTestImage(wanted));
        } else if (*source) {
            std::string text = EmbeddedSource(MakeFromDescriptionFile(description));
            // Left untouched when unchanged, so the program's libraries are not rebuilt.
            std::ifstream existing(output, std::ios::binary);
            std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
            if (old != text) {
                WriteFileAtomic(output,
                                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "ostrel-pack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
