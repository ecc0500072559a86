pragma Singleton
import QtQuick

// Turns what a controller operation returns into a promise. The controller's
// QML operations (start...()) return a pending operation whose
// finished(ok, message) signal fires once, later; the promise resolves with
// the message or rejects with the failure text. Plain values and promises
// pass through.
QtObject {
    function promise(result) {
        if (result && result.finished !== undefined && result.done !== undefined) {
            if (result.done)
                return result.ok ? Promise.resolve(result.message) : Promise.reject(result.message)
            return new Promise(function (resolve, reject) {
                result.finished.connect(function (ok, message) {
                    if (ok)
                        resolve(message)
                    else
                        reject(message)
                })
            })
        }
        return Promise.resolve(result)
    }

    // Calls `call` and awaits what it returns; a throw becomes a rejection.
    function run(call) {
        try {
            return promise(call())
        } catch (error) {
            return Promise.reject(error)
        }
    }
}
