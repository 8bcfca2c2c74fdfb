// The flash worker: one thread per drive of an update. It restores the drive's image
// copy to its stored form, writes it with the chosen engine, runs the after-write steps
// of the ATAPI engine (revision check, tray cycles, read-back) and leaves the outcome as
// a result code in the engine object: 0 success, 42 write failed, 208 read-back differs,
// 99 the worker stopped on an unexpected error (an exception left the engine).
#pragma once

#include <string>

#include "flash/thread_parameter.h"
#include "vcl/thread.h"

namespace ostrel {

class HiTimer;

// Result codes of a flash.
inline constexpr std::uint8_t kFlashGood = 0;
inline constexpr std::uint8_t kFlashWriteFailed = 42;
inline constexpr std::uint8_t kFlashVerifyFailed = 208;
// Ours: an exception left the engine; what it wrote is unknown, so the drive's update failed.
inline constexpr std::uint8_t kFlashWorkerError = 99;

class Parser : public vcl::TThread {
public:
    // Made suspended and freeing itself after its completion event; the creator attaches
    // OnTerminate and then starts it.
    explicit Parser(const _STRUCT_THREAD_PARAMETER& parameter);
    ~Parser() override;

protected:
    void Execute() override;

private:
    // The body of Execute; an exception that leaves it fails the drive's update.
    void Run();
    void Fail(std::uint8_t code);
    bool FlashSmallImage();
    bool FlashTrayOpen(HiTimer& timer);
    bool FlashImage();
    bool RevisionIsNew();
    bool VerifyWritten();

    _STRUCT_THREAD_PARAMETER parameter_;
    std::string newRevision_; // the copy's own text
    AtapiDevice* device_ = nullptr;
    bool trayOpenModel_ = false; // the drive is the tray-open model, written by its own method
    MtkDriver* mtkDriver_ = nullptr;
    TSerialDriver* portDriver_ = nullptr;
};

} // namespace ostrel
