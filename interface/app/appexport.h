/*
 * Exports the marked symbols only while the app library itself is being built.
 */
#pragma once

#if defined(KELVO_APP_BUILDING)
#define KELVO_APP_EXPORT __attribute__((visibility("default")))
#else
#define KELVO_APP_EXPORT
#endif
