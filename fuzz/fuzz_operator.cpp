// An operator script from outside bytes: it reads, or stops with one line naming the
// file; no wait or patience it accepts overflows the virtual clock.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sim/ui/operator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/ostrel-fuzz-operator-" + std::to_string(::getpid()) + ".json";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        const auto op = sim::ScriptedOperator::FromFile(path);
        if (op->Patience() &&
            (*op->Patience() < 0 || *op->Patience() > sim::kMaxOperatorMilliseconds * sim::kMillisecond)) {
            std::fprintf(stderr, "patience out of range accepted\n");
            std::abort();
        }
    } catch (const sim::OperatorScriptError& error) {
        const std::string message = error.what();
        if (message.rfind(path + ": ", 0) != 0 || message.find('\n') != std::string::npos) {
            std::fprintf(stderr, "an error that is not one line naming the file: %s\n", message.c_str());
            std::abort();
        }
    }
    return 0;
}
