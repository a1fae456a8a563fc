# getMMI and setMMI: one byte of an MMI register, by register and data name.

== getMMI with no arguments reads register 0 (DEFAULT_IP)
$ bladesim set mmi.0 7
$ getMMI
getMMIData: 7 (0x 7)
$ bladesim calls
sysModInit_v1
hilGetMMIData 8 0 1 0
sysModClose

== the byte prints in decimal and in hex, two wide, blank-filled, lower case
$ for v in 0 5 10 48 171 255; do bladesim set mmi.17 $v; getMMI -reg DIAG_STATUS; done
getMMIData: 0 (0x 0)
getMMIData: 5 (0x 5)
getMMIData: 10 (0x a)
getMMIData: 48 (0x30)
getMMIData: 171 (0xab)
getMMIData: 255 (0xff)

== register names select the first entry that begins with them
$ for n in DEFAULT_IP CONFIG_IP INUSE DIAG_STATUS S SWITCH POST 'POST C' 'VARLOCH LM75 DATA' ''; do getMMI -reg "$n" >/dev/null; done
$ bladesim calls | grep hilGetMMIData
hilGetMMIData 8 0 1 0
hilGetMMIData 8 1 1 0
hilGetMMIData 8 5 1 0
hilGetMMIData 8 17 1 0
hilGetMMIData 8 16 1 0
hilGetMMIData 8 22 1 0
hilGetMMIData 8 23 1 0
hilGetMMIData 8 27 1 0
hilGetMMIData 8 29 1 0
hilGetMMIData 8 0 1 0

== options match by prefix, repeat with the last winning
$ getMMI -regX SLOT_ID -reg STATUS_ID
getMMIData: 0 (0x 0)
$ setMMI -register SLOT_ID -datax POST -reg STATUS_ID -data BTLD_INIT
$ setMMI -data INIT_COMPLETE -reg CONTROL_ID
$ bladesim calls
sysModInit_v1
hilGetMMIData 8 16 1 0
sysModClose
sysModInit_v1
hilSetMMIData 8 16 1 2
sysModClose
sysModInit_v1
hilSetMMIData 8 14 1 255
sysModClose

== setMMI writes the named byte; a later getMMI reads it
$ setMMI -reg DIAG_STATUS -data POST_INIT
$ bladesim get mmi.17
48
$ getMMI -reg DIAG_STATUS
getMMIData: 48 (0x30)
$ bladesim calls
sysModInit_v1
hilSetMMIData 8 17 1 48
sysModClose
sysModInit_v1
hilGetMMIData 8 17 1 0
sysModClose

== a missing option keeps its start value: register 0, data byte 0
$ bladesim set mmi.0 9
$ bladesim set mmi.16 9
$ setMMI
$ bladesim get mmi.0
0
$ setMMI -reg STATUS_ID
$ setMMI -data KVALD_CFG
$ setMMI -reg STATUS_ID -data ''
$ bladesim calls | grep hilSetMMIData
hilSetMMIData 8 0 1 0
hilSetMMIData 8 16 1 0
hilSetMMIData 8 0 1 44
hilSetMMIData 8 16 1 0

== data names select the first entry that begins with them
$ for d in TEST_INIT OSLD_INIT OSLD_INIT3 POST POST_FAIL POST2 POST2_FAIL7 INIT; do setMMI -reg SLOT_ID -data "$d"; done
$ bladesim calls | grep hilSetMMIData
hilSetMMIData 8 20 1 0
hilSetMMIData 8 20 1 18
hilSetMMIData 8 20 1 20
hilSetMMIData 8 20 1 48
hilSetMMIData 8 20 1 56
hilSetMMIData 8 20 1 80
hilSetMMIData 8 20 1 95
hilSetMMIData 8 20 1 255

== the getMMI usage lists every register name in table order
$ getMMI --reg DIAG_STATUS
getMMI: Unknown keyword --reg. use -reg
getMMI: USAGE
         -reg    <reg_name> Listed below
  Example: getMMI -reg DIAG_STATUS
   getMMIData: 48 (0x30)
 reg name: DEFAULT_IP
 reg name: CONFIG_IP
 reg name: INUSE_IP
 reg name: INUSE_ACQ_METHOD
 reg name: FIRMWARE_ID
 reg name: CONTROL_ID
 reg name: EXTCONTROL_ID
 reg name: STATUS_ID
 reg name: DIAG_STATUS_ID
 reg name: IOX_DEV1_ID
 reg name: IOX_DEV2_ID
 reg name: SLOT_ID
 reg name: CHASSIS_SVC_TAG
 reg name: SWITCH_SVC_TAG
 reg name: POST STATUS
 reg name: SWITCH STATUS
 reg name: POST CONFIG
 reg name: VARLOCH IOX DATA
 reg name: VARLOCH LM75 DATA
? 3

== refusals of getMMI print their line and the usage, exit 3, and open nothing
$ getMMI -bad | tail -n +2 > usage
$ getMMI -reg > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getMMI: No command specified after -reg.
$ getMMI -reg SLOT_ID -reg > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getMMI: No command specified after -reg.
$ getMMI -reg diag_status_id > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getMMI: Unknown command diag_status_id.
$ getMMI -reg DEFAULT_IPX > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getMMI: Unknown command DEFAULT_IPX.
$ getMMI -re SLOT_ID > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getMMI: Unknown keyword -re. use -reg
$ getMMI -reg -reg -reg > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getMMI: Unknown command -reg.
$ getMMI --reg x -reg > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
getMMI: Unknown keyword --reg. use -reg
$ bladesim calls

== the setMMI usage lists every register name, then every data name, in table order
$ setMMI -reg DIAG_STATUS -data DIAG_INIT
setMMI: Unknown data DIAG_INIT.
setMMI: USAGE
         -reg    <reg_name> Listed below
         -data   <data_name> Listed below
  Example: setMMI -reg DIAG_STATUS -data DIAG_INIT
 reg name: DEFAULT_IP
 reg name: CONFIG_IP
 reg name: INUSE_IP
 reg name: INUSE_ACQ_METHOD
 reg name: FIRMWARE_ID
 reg name: CONTROL_ID
 reg name: EXTCONTROL_ID
 reg name: STATUS_ID
 reg name: DIAG_STATUS_ID
 reg name: IOX_DEV1_ID
 reg name: IOX_DEV2_ID
 reg name: SLOT_ID
 reg name: CHASSIS_SVC_TAG
 reg name: SWITCH_SVC_TAG
 reg name: POST STATUS
 reg name: SWITCH STATUS
 reg name: POST CONFIG
 reg name: VARLOCH IOX DATA
 reg name: VARLOCH LM75 DATA
 data name: TEST_INIT
 data name: BTLD_INIT
 data name: BTLD_MEMTST
 data name: BTLD_MEMFAIL
 data name: BTLD_LOADOS
 data name: BTLD_LOADFAIL
 data name: OSLD_INIT
 data name: OSLD_INIT3
 data name: OSLD_CFG
 data name: OSLD_LOADOS
 data name: OSLD_LOADFAIL
 data name: KVALD_INIT
 data name: KVALD_DRIVERS
 data name: KVALD_LIBS
 data name: KVALD_DAEMONS
 data name: KVALD_CFG
 data name: POST_INIT
 data name: POST_TEST1
 data name: POST_TEST2
 data name: POST_TEST3
 data name: POST_TEST4
 data name: POST_TEST5
 data name: POST_TEST6
 data name: POST_TEST7
 data name: POST_FAILINIT
 data name: POST_FAIL1
 data name: POST_FAIL2
 data name: POST_FAIL3
 data name: POST_FAIL4
 data name: POST_FAIL5
 data name: POST_FAIL6
 data name: POST_FAIL7
 data name: POST2_INIT
 data name: POST2_TEST1
 data name: POST2_TEST2
 data name: POST2_TEST3
 data name: POST2_TEST4
 data name: POST2_TEST5
 data name: POST2_TEST6
 data name: POST2_TEST7
 data name: POST2_FAILINIT
 data name: POST2_FAIL1
 data name: POST2_FAIL2
 data name: POST2_FAIL3
 data name: POST2_FAIL4
 data name: POST2_FAIL5
 data name: POST2_FAIL6
 data name: POST2_FAIL7
 data name: INIT_COMPLETE
? 3

== refusals of setMMI print their line and the usage, exit 3, and open nothing
$ setMMI -bad | tail -n +2 > usage
$ setMMI -reg CONTROL_ID -data > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
setMMI: No value specified after -data.
$ setMMI -data POST -reg > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
setMMI: No command specified after -reg.
$ setMMI -reg -data > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
setMMI: Unknown command -data.
$ setMMI -data POST -reg 'POST STATUSX' > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
setMMI: Unknown command POST STATUSX.
$ setMMI -reg SLOT_ID -data post_init > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
setMMI: Unknown data post_init.
$ setMMI -data DIAG_INIT -reg nope > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
setMMI: Unknown data DIAG_INIT.
$ setMMI -slot 3 > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
setMMI: Unknown keyword -slot. should be -reg or -data
$ setMMI --data POST > out; echo "exit $?"; head -1 out; tail -n +2 out | cmp - usage
exit 3
setMMI: Unknown keyword --data. should be -reg or -data
$ bladesim calls

== a failed open prints only its line, exits 1 and does not close
$ bladesim fail sysModInit_v1 12
$ getMMI
getMMI: sysModInit() failed.
? 1
$ bladesim clear
$ bladesim set modinit.handle 0
$ setMMI -reg SLOT_ID -data POST
setMMI: sysModInit() failed.
? 1
$ bladesim calls
sysModInit_v1
sysModInit_v1

== a failed read closes, then reports, with the operation's result
$ bladesim fail hilGetMMIData 9
$ getMMI -reg SLOT_ID
getMMIData: FAILED to complete
? 9
$ bladesim calls
sysModInit_v1
hilGetMMIData 8 20 1 0
sysModClose

== a failed write closes, then names the register in decimal and the byte in hex
$ bladesim fail hilSetMMIData 22
$ setMMI -reg DIAG_STATUS -data POST_INIT
setMMIData: FAILED to complete, cmd 17, data 0x30
? 22
$ setMMI -reg 'VARLOCH IOX DATA' -data BTLD_MEMFAIL
setMMIData: FAILED to complete, cmd 28, data 0x5
? 22
$ setMMI -data INIT_COMPLETE
setMMIData: FAILED to complete, cmd 0, data 0xff
? 22
$ bladesim get mmi.17
0
$ bladesim calls | head -3
sysModInit_v1
hilSetMMIData 8 17 1 48
sysModClose
