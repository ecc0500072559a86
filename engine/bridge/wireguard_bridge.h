/* C interface of the KelvoVPN WireGuard engine.
 *
 * Handles are signed 32-bit numbers, 0 or greater; texts are NUL-terminated
 * UTF-8. Texts returned by the library are allocated with malloc and freed
 * by the caller with free(). The handle operations must not run
 * concurrently with each other; the log callback may be called from any
 * thread, several at a time, and its message is valid only during the call.
 */
#ifndef KELVO_WIREGUARD_BRIDGE_H
#define KELVO_WIREGUARD_BRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* level 0 is verbose, level 1 is error. */
typedef void (*wg_logger_fn)(void *context, int level, const char *message);

void wgSetLogger(void *context, wg_logger_fn callback);
int32_t wgTurnOn(const char *settings, int32_t tun_fd);
void wgTurnOff(int32_t handle);
int64_t wgSetConfig(int32_t handle, const char *settings);
char *wgGetConfig(int32_t handle);
void wgBumpSockets(int32_t handle);
void wgDisableSomeRoamingForBrokenMobileSemantics(int32_t handle);
char *wgVersion(void);

#ifdef __cplusplus
}
#endif

#endif
