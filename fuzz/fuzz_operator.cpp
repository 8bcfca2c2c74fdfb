// An operator script from outside bytes: it reads, or stops with one line naming the
// file; no wait or patience it accepts overflows the virtual clock.
#include <cstdio>
#include <cstdlib>

#include "input_file.h"
#include "sim/ui/operator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInputFile("operator", data, size);
    try {
        const auto op = sim::ScriptedOperator::FromFile(path);
        if (op->Patience() &&
            (*op->Patience() < 0 || *op->Patience() > sim::kMaxOperatorMilliseconds * sim::kMillisecond)) {
            std::fprintf(stderr, "patience out of range accepted\n");
            std::abort();
        }
    } catch (const sim::OperatorScriptError& error) {
        fuzz::RequireOneLineNamingFile(error.what(), path);
    }
    return 0;
}
