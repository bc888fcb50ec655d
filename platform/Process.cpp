/*
 * Passes process setup and the worker to the Linux code, and keeps the settings store behind a
 * private implementation.
 */
#include "platform/Process.h"

#include "platform/linux/ConversionWorker.h"
#include "platform/linux/FileSettingsStore.h"
#include "platform/linux/ProcessTitle.h"
#include "platform/linux/SystemLog.h"

#include <unistd.h>

namespace lumeno::platform {

void initProcess(int argc, char** argv) { linux_desktop::initProcessTitle(argc, argv); }

int runConversionWorker() { return linux_desktop::ConversionWorker::runWorker(STDIN_FILENO, STDOUT_FILENO); }

// The log is declared first because the store is built with a reference to it, and members are
// built in declaration order.
struct SettingsFileAccess::Impl {
    linux_desktop::SystemLog log;
    linux_desktop::FileSettingsStore store{linux_desktop::FileSettingsStore::defaultDirectory(), log};
};

SettingsFileAccess::SettingsFileAccess()
    : impl_(std::make_unique<Impl>())
{
}

SettingsFileAccess::~SettingsFileAccess() = default;

SettingsStore& SettingsFileAccess::store() { return impl_->store; }

} // namespace lumeno::platform
