#pragma once

#include "platform/channels/binary_messenger.h"

#include <QObject>
#include <QPointer>

namespace kelvo::bridge {

class DeviceVault;

// Serves "com.kelvovpn/secure": the interface's session text in the keychain.
// The handler holds the owner weakly and ignores calls once it is gone.
void registerSecureSessionChannel(channels::BinaryMessenger* messenger, QObject* owner,
                                  DeviceVault& vault);

} // namespace kelvo::bridge
