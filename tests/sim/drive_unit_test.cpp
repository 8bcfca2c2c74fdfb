// The drive unit on a host of its own, as the ASPI test double holds it: no machine, only a
// clock and a place to log. Its timed states follow the host's clock, its waits are the
// host's, and every block it receives reaches the host's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/config_error.h"
#include "sim/drive/drive_unit.h"
#include "sim/drive/drive_unit_config.h"

namespace sim {
namespace {

class DriveUnitTest : public ::testing::Test {
protected:
    DriveHost Host() {
        return {[this] { return now_; }, [this](Time t) { now_ += t; },
                [this](const std::string& kind, const nlohmann::ordered_json& fields) {
                    events_.push_back(kind + " " + fields.value("cdb", "") + " " +
                                      fields.value("outcome", "") + " " + fields.value("sense", ""));
                }};
    }
    Drive::Outcome TestUnitReady(Drive& drive) {
        return drive.Run("aspi", Cdb{}, DataDirection::None, {}, std::nullopt);
    }

    Time now_ = 5 * kSecond; // the host's clock need not start at zero
    std::vector<std::string> events_;
};

TEST_F(DriveUnitTest, BecomesReadyByTheHostsClockAndLogsEachBlockThere) {
    DriveSetup setup;
    setup.name = "ha0 t0 l0";
    setup.disc = true;
    setup.becomingReadyFor = 2 * kSecond;
    Drive drive(Host(), setup);

    EXPECT_EQ(TestUnitReady(drive).result.sense, sense::kBecomingReady);
    const Time afterFirst = now_;
    EXPECT_EQ(afterFirst, 5 * kSecond + setup.model.commandTime); // the drive's time was the host's wait
    now_ = 5 * kSecond + 2 * kSecond;
    const Drive::Outcome ready = TestUnitReady(drive);
    EXPECT_EQ(ready.result.status, kStatusGood);

    const std::string tur = "00 00 00 00 00 00 00 00 00 00 00 00";
    EXPECT_EQ(events_, (std::vector<std::string>{"cdb " + tur + " check condition 02/04/01",
                                                 "cdb " + tur + " good "}));
}

TEST_F(DriveUnitTest, ADescriptionErrorNamesTheSourceThePlaceAndTheField) {
    struct Case {
        const char* unit;
        const char* error;
    };
    const Case cases[] = {
        {R"({"aspi": {"adapter": 300}})", "wnaspi32.json: drives[1].aspi.adapter: expected"},
        {R"({"aspi": {}, "colour": "red"})", "wnaspi32.json: drives[1].colour: unknown field"},
        {R"({"revision": "NB1B"})", "wnaspi32.json: drives[1]: a drive needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        try {
            ReadDriveSetup(nlohmann::json::parse(c.unit), "wnaspi32.json", "drives[1]");
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}

} // namespace
} // namespace sim
