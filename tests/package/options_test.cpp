#include "package/options.h"

#include <cstring>

#include <gtest/gtest.h>

#include "package/parameter_block.h"
#include "package/test_packages.h"

namespace ostrel {
namespace {

class OptionsTest : public ::testing::Test {
protected:
    OptionsTest() : bytes_(MakePackage(test::SmallBuild())), package_(bytes_) {}

    void SetOptionString(const std::string& text) {
        std::memset(&bytes_[1820], 0, 32);
        std::memcpy(&bytes_[1820], text.data(), std::min<std::size_t>(text.size(), 32));
    }

    std::vector<std::uint8_t> bytes_;
    Package package_;
};

TEST_F(OptionsTest, ThisBuildDecodes) {
    Options o = DecodeOptions(package_);
    EXPECT_EQ(o.Language, 0);
    EXPECT_TRUE(o.WarnNewer);
    EXPECT_FALSE(o.CheckDisc);
    EXPECT_TRUE(o.RestartAfterUpdate);
    EXPECT_EQ(o.NoticeLevel, 1);
    EXPECT_EQ(o.ImageCount, 1);
    EXPECT_TRUE(o.ShowSuccessMessage);
    EXPECT_TRUE(o.AskBeforeRestart);
    EXPECT_TRUE(o.WarnSame);
    EXPECT_FALSE(o.UsePortIo);
    EXPECT_EQ(o.EditionCode, 0);
    EXPECT_EQ(o.TrayCycles, 0);
    EXPECT_EQ(o.BlockSize, 4096u);
}

// Every interpreted position, alone, set to 3 and then to 9: it changes its own variable
// only; integers keep the value, flags read true.
TEST_F(OptionsTest, EachPositionSetsItsOwnVariable) {
    ASSERT_EQ(OptionTable().size(), 24u);
    for (const OptionPosition& entry : OptionTable()) {
        if (entry.Position == 10) {
            continue; // ImageCount above 4 is refused, tested below
        }
        for (char digit : {'3', '9'}) {
            std::string text(31, '0');
            text[9] = '1';
            text[entry.Position - 1] = digit;
            SetOptionString(text);
            Options o = DecodeOptions(package_);
            for (const OptionPosition& other : OptionTable()) {
                if (other.Integer != nullptr) {
                    int expected = &other == &entry ? digit - '0' : (other.Position == 10 ? 1 : 0);
                    EXPECT_EQ(o.*other.Integer, expected)
                        << other.Name << " with " << entry.Name << "=" << digit;
                } else {
                    EXPECT_EQ(o.*other.Flag, &other == &entry)
                        << other.Name << " with " << entry.Name << "=" << digit;
                }
            }
        }
    }
}

TEST_F(OptionsTest, PositionsWithoutEffectAreNotRead) {
    std::string text = "0010000111000000000000000000000";
    for (int position : {2, 15, 24, 28, 29, 30, 31}) {
        text[position - 1] = 'x';
    }
    SetOptionString(text);
    Options o = DecodeOptions(package_);
    EXPECT_EQ(o.ImageCount, 1);
    EXPECT_TRUE(o.QuitWhenDone);
}

TEST_F(OptionsTest, NonDigitIsAConversionError) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"00100100110011010000000000x0000", "'x' is not a valid integer value"}, // position 27
        {"A010010011001101000000000000000", "'A' is not a valid integer value"},
        {"001001001 001101000000000000000", "' ' is not a valid integer value"},
        {"0010010011", "'' is not a valid integer value"}, // ends before position 11
    };
    for (const Case& c : cases) {
        SetOptionString(c.text);
        try {
            DecodeOptions(package_);
            ADD_FAILURE() << c.text << " decoded";
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(OptionsTest, ImageCountAboveFourIsRefused) {
    SetOptionString("0010010015001101000000000000000");
    EXPECT_THROW(DecodeOptions(package_), PackageError);
    SetOptionString("0010010014001101000000000000000");
    EXPECT_EQ(DecodeOptions(package_).ImageCount, 4);
    SetOptionString("0010010010001101000000000000000");
    EXPECT_EQ(DecodeOptions(package_).ImageCount, 0);
}

TEST_F(OptionsTest, EditionCodeIsSigned) {
    bytes_[1819] = 0xFE;
    EXPECT_EQ(DecodeOptions(package_).EditionCode, -2);
}

TEST(EngineChoice, MtkDriverWinsOverPortIo) {
    Options o;
    EXPECT_EQ(SelectedEngine(o), Engine::Atapi);
    o.UsePortIo = true;
    EXPECT_EQ(SelectedEngine(o), Engine::PortIo);
    o.UseMtkDriver = true;
    EXPECT_EQ(SelectedEngine(o), Engine::Mtk);
    o.UsePortIo = false;
    EXPECT_EQ(SelectedEngine(o), Engine::Mtk);
}

Options AllFiveOn() {
    Options o;
    o.WarnNewer = o.CheckDisc = o.AskBeforeRestart = o.WarnSame = o.ShowSuccessMessage = true;
    return o;
}

TEST(SilentOverrides, ClearTheFiveUnlessMessagesInSilentMode) {
    Options o = AllFiveOn();
    o.SilentMode = true;
    ApplySilentOverrides(o);
    EXPECT_TRUE(o.AutoUpdateAll);
    EXPECT_TRUE(o.QuitWhenDone);
    EXPECT_FALSE(o.WarnNewer || o.CheckDisc || o.AskBeforeRestart || o.WarnSame || o.ShowSuccessMessage);
    EXPECT_FALSE(o.ShownUnlessSilent());

    Options kept = AllFiveOn();
    kept.SilentMode = true;
    kept.MessagesInSilentMode = true;
    ApplySilentOverrides(kept);
    EXPECT_TRUE(kept.AutoUpdateAll && kept.QuitWhenDone);
    EXPECT_TRUE(kept.WarnNewer && kept.CheckDisc && kept.AskBeforeRestart && kept.WarnSame &&
                kept.ShowSuccessMessage);
    EXPECT_TRUE(kept.ShownUnlessSilent());

    Options notSilent = AllFiveOn();
    ApplySilentOverrides(notSilent);
    EXPECT_FALSE(notSilent.AutoUpdateAll || notSilent.QuitWhenDone);
    EXPECT_TRUE(notSilent.WarnNewer && notSilent.ShowSuccessMessage);
}

TEST(ProgramOptions, HoldsWhatStartUpFixed) {
    Options o;
    o.Language = 2;
    o.UsePortIo = true;
    FixProgramOptions(o);
    EXPECT_EQ(ProgramOptions().Language, 2);
    EXPECT_TRUE(ProgramOptions().UsePortIo);
    FixProgramOptions(Options{});
}

} // namespace
} // namespace ostrel
