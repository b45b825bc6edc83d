// The connect call of native callers and of JNICore.setConectedStatus: the connected flag of the
// store, then the prediction thread. It owns no state.
#include "brix/BrixCore.h"
#include "intake/intake.h"
#include "predict/predict.h"
#include "store/store.h"

extern "C" {

BRIX_HIDDEN void brix_SetConnectedStatus(int32_t status) {
    setConnectedFlag(status);
    // Only 1 starts the thread: any other value, nonzero ones too, stops it while the queries
    // stay open. Intended: that is the host call's rule.
    if (status == 1) {
        brix_startUpdateDataThread();
    } else {
        brix_endUpdateDataThread();
    }
}

BRIX_EXPORT_ALIAS(SetConnectedStatus);

}  // extern "C"
