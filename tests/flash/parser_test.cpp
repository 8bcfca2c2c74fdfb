// The flash worker's outcome as the completion step reads it: the result code in the
// drive's device object after the worker has ended.
#include <functional>

#include "flash/parser.h"
#include "flash_fixture.h"

namespace {

using namespace flashtest;

struct ResultCase {
    const char* name;
    const char* imageRevision; // the revision the written image names
    bool checkRevision;
    bool verifyAfterWrite;
    std::function<void(sim::DriveFlashConfig&)> adjust;
    std::uint8_t code;
};

class ParserResult : public FlashTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ParserResult, CodeInTheDeviceObject) {
    const ResultCase& c = GetParam();
    sim::DriveFlashConfig config = FlashConfig();
    if (c.adjust) {
        c.adjust(config);
    }
    Start(Model(0), config);
    auto image = MakeImage(2 * 1024 * 1024, 7, c.imageRevision);
    ostrel::_STRUCT_THREAD_PARAMETER parameter;
    parameter.device = device.get();
    parameter.image = image.data();
    parameter.imageSize = static_cast<std::int32_t>(image.size());
    parameter.externalImage = true; // written as it is, no descrambling
    parameter.checkRevision = c.checkRevision;
    parameter.verifyAfterWrite = c.verifyAfterWrite;
    parameter.newRevision = "2.1A";
    device->ResultCode = 99; // the worker sets it at its start
    auto* worker = new ostrel::Parser(parameter);
    worker->FreeOnTerminate = false; // no form library here to free it after its end
    worker->Start();
    worker->WaitFor();
    delete worker;
    EXPECT_EQ(device->ResultCode, c.code);
    EXPECT_EQ(flash->Commits().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ParserResult,
    ::testing::Values(
        ResultCase{"GoodWrite", "2.1A", true, true, {}, ostrel::kFlashGood},
        ResultCase{"RevisionInOtherLetterCase", "2.1a", true, false, {}, ostrel::kFlashGood},
        ResultCase{"OtherRevisionWithRevisionCheck", "2.09", true, false, {}, ostrel::kFlashWriteFailed},
        ResultCase{"OtherRevisionWithoutRevisionCheck", "2.09", false, false, {}, ostrel::kFlashGood},
        ResultCase{"CommitRefused", "2.1A", false, false,
                   [](sim::DriveFlashConfig& f) { f.badPages = {0x30000}; }, ostrel::kFlashWriteFailed},
        ResultCase{"ReadBackDiffersWithVerify", "2.1A", false, true,
                   [](sim::DriveFlashConfig& f) {
                       f.checksProgram = false;
                       f.badPages = {0x30000};
                   },
                   ostrel::kFlashVerifyFailed},
        ResultCase{"ReadBackDiffersWithBothChecks", "2.1A", true, true,
                   [](sim::DriveFlashConfig& f) {
                       f.checksProgram = false;
                       f.badPages = {0x30000};
                   },
                   ostrel::kFlashVerifyFailed}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
