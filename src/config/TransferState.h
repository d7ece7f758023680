// Where a file transfer stands (`transferState`): the transfer frame and the
// FTP engine set it; the host's queries, the data path and the menus read it.
#pragma once

namespace lv {

// A transfer step answers with the same numbers: running to go on, completed,
// or idle when it failed or was stopped.
enum TransferState : int {
    kTransferRunning = 0,    // received bytes go to the transfer, not the screen
    kTransferCompleted = 1,  // the last transfer completed
    kTransferIdle = 2,       // none yet, or the last one failed or was stopped
};

}  // namespace lv
