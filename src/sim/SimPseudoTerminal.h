#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ks::sim {

// A fresh pseudo-terminal in raw mode. The slave side stays open here too, so the master side
// never sees a hang-up however often a program opens and closes the slave.
class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // False (and nothing left open) when the system gives no terminal.
    bool Open(std::int32_t baud);
    void Close();

    bool IsOpen() const { return master_ >= 0; }
    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // The speed the line is set to now, by whichever program set it last: the program that opens
    // the slave sets its own, and the master reads the slave's settings. Nothing when it cannot
    // be read or is not one of the line's speeds.
    std::optional<std::int32_t> LineSpeed() const;

  private:
    int master_ = -1;
    int slaveKeeper_ = -1;
    std::string slavePath_;
};

}  // namespace ks::sim
