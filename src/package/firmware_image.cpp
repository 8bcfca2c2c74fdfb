#include "package/firmware_image.h"

#include <algorithm>
#include <stdexcept>

#include "package/image_sums.h"

namespace ostrel {

namespace {

void Fail(const std::string& field, const std::string& problem) {
    throw std::invalid_argument(field + ": " + problem);
}

void PutPadded(std::vector<std::uint8_t>& image, std::size_t at, const std::string& text, std::size_t width,
               const char* field) {
    if (text.size() > width) {
        Fail(field, "'" + text + "' is longer than " + std::to_string(width) + " characters");
    }
    for (std::size_t i = 0; i < width; ++i) {
        image[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    }
}

} // namespace

std::vector<std::uint8_t> WrapPackaged(std::span<const std::uint8_t> body) {
    static constexpr char head[] = "OSTREL PACKAGED IMAGE";
    std::vector<std::uint8_t> package(kPackageHeadSize + body.size() + kPackageTrailerSize, 0);
    std::copy(head, head + sizeof head - 1, package.begin());
    std::copy(body.begin(), body.end(), package.begin() + kPackageHeadSize);
    std::uint16_t sum = AdditiveSum16(body);
    std::uint16_t bsd = BsdChecksum16(body);
    std::size_t end = package.size();
    package[end - 4] = static_cast<std::uint8_t>(sum & 0xFF);
    package[end - 3] = static_cast<std::uint8_t>(sum >> 8);
    package[end - 2] = static_cast<std::uint8_t>(bsd & 0xFF);
    package[end - 1] = static_cast<std::uint8_t>(bsd >> 8);
    return package;
}

std::vector<std::uint8_t> MakeTestImage(const TestImageRecipe& recipe) {
    if (recipe.Size < InquiryTemplateSize + ImageTagSize || recipe.Size > 4 * 1024 * 1024) {
        Fail("size", std::to_string(recipe.Size) + " is not between 52 and 4194304 bytes");
    }
    // Compared without adding to the offset, which could wrap.
    if (recipe.TemplateOffset > recipe.Size - ImageTagSize - InquiryTemplateSize) {
        Fail("template_offset", std::to_string(recipe.TemplateOffset) +
                                    " leaves no room for the 36-byte template "
                                    "before the last 16 bytes");
    }
    if (recipe.Form != 'A' && recipe.Form != 'B') {
        Fail("form", std::string("'") + recipe.Form + "' is neither A nor B");
    }
    if (!recipe.Tag.empty()) {
        bool printable =
            std::all_of(recipe.Tag.begin(), recipe.Tag.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
        if (recipe.Tag.size() != ImageTagSize || !printable) {
            Fail("tag", "'" + recipe.Tag + "' is not 16 printable characters without blanks");
        }
    }

    // Filler never holds 0x80, so no byte sequence but the template reads as one.
    std::vector<std::uint8_t> image(recipe.Size);
    std::uint32_t state = recipe.Seed;
    for (std::uint8_t& b : image) {
        b = static_cast<std::uint8_t>(NextRandom(state) >> 24);
        if (b == 0x80) {
            b = 0x7F;
        }
    }

    const std::size_t t = recipe.TemplateOffset;
    const std::uint8_t head[8] = {
        0x05, 0x80, 0x00, 0x32, static_cast<std::uint8_t>(recipe.Form == 'A' ? 0x5B : 0x33),
        0x00, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), image.begin() + static_cast<std::ptrdiff_t>(t));
    PutPadded(image, t + 8, recipe.Vendor, 8, "vendor");
    PutPadded(image, t + 16, recipe.Product, 16, "product");
    PutPadded(image, t + 32, recipe.Revision, 4, "revision");

    if (recipe.Tag.empty()) {
        image.back() = 0xFF;
    } else {
        std::copy(recipe.Tag.begin(), recipe.Tag.end(), image.end() - ImageTagSize);
    }
    return recipe.Packaged ? WrapPackaged(image) : image;
}

} // namespace ostrel
