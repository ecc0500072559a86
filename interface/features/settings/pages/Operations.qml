pragma Singleton
import QtQuick

// Controller operations report completion later, through an object whose
// finished(ok, message) signal fires once. `run(call)` calls `call` and
// turns what it returns (such an object, a promise, a plain value or a
// throw) into a promise: resolved with the message on success, rejected
// with it on failure.
QtObject {
    function run(call) {
        let result
        try {
            result = call()
        } catch (error) {
            return Promise.reject(error)
        }
        if (result && result.finished && typeof result.finished.connect === "function") {
            return new Promise(function (resolve, reject) {
                result.finished.connect(function (ok, message) {
                    if (ok)
                        resolve(message)
                    else
                        reject(new Error(message))
                })
            })
        }
        return Promise.resolve(result)
    }
}
