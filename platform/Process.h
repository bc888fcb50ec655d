// What a process of ours needs without a desktop: its title, the worker side
// of the conversions, and the settings file. Kept apart from Desktop.h so
// that the converting commands link no display system and start fast.
#pragma once

#include "LumenoCore/Platform.h"

#include <memory>

namespace lumeno::platform {

// First thing in main: lets a helper process set what ps shows for it.
void initProcess(int argc, char** argv);

// The conversion worker (`lumeno worker`): reads one job from standard input,
// converts it and writes the result to standard output. Returns the exit
// status.
int runConversionWorker();

// This user's settings file, read as it is (not watched), with its problems
// logged to standard error and the system log.
class SettingsFileAccess {
public:
    SettingsFileAccess();
    ~SettingsFileAccess();
    SettingsFileAccess(const SettingsFileAccess&) = delete;
    SettingsFileAccess& operator=(const SettingsFileAccess&) = delete;

    SettingsStore& store();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lumeno::platform
