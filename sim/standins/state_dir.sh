# The state directory, chosen as the simulator's library chooses it: $dir,
# or one line on standard error and exit 5 (say).
say() { echo "korvasim: $*" >&2; exit 5; }
if [ -n "$KORVA_SIM_DIR" ]; then
    case $KORVA_SIM_DIR in
        /*) dir=$KORVA_SIM_DIR ;;
        *) say "KORVA_SIM_DIR is not an absolute path: $KORVA_SIM_DIR" ;;
    esac
elif case $XDG_STATE_HOME in /*) true ;; *) false ;; esac; then
    dir=$XDG_STATE_HOME/korva-sim
elif case $HOME in /*) true ;; *) false ;; esac; then
    dir=$HOME/.local/state/korva-sim
else
    say "no state directory: KORVA_SIM_DIR, XDG_STATE_HOME and HOME are all unset, empty or not absolute paths"
fi
