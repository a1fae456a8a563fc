#!/bin/sh
# A script for bladesim sweep: it checks two commands and ignores the
# result of the third (its module open and its write go unnoticed).
getcpslot >/dev/null || exit 1
getpllstatus --slot 3 >/dev/null || exit 1
setMMI -reg DIAG_STATUS -data INIT_COMPLETE >/dev/null 2>&1
echo 'all done'
