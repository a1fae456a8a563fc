# shellcheck shell=bash
# bash completion for bladesim: its verbs, the keys of the simulated blade
# with their symbolic values, and the operations a fault can be set on.
# The MMI names and the commands' words come from the commands' completion,
# installed beside this file.
# shellcheck source=completion/hwx_cmd.bash.in
if [[ ${BASH_SOURCE[0]} == */* ]]; then
    . "${BASH_SOURCE[0]%/*}/hwx_cmd"
else
    # shellcheck source=completion/hwx_cmd.bash.in
    . ./hwx_cmd
fi

_korva_sim_verbs=(reset show dir calls errlog clearlogs get set unset fail clear run load save
    test sweep --help --version)
# The keys: plain ones, one per slot (KEY.0 to KEY.15), one per MMI register
# (mmi.CODE; bladesim set also takes mmi.NAME, each blank of the name written
# _), from the simulator's table of keys (sim/lib/sim_keys.h), written in by
# the build.
_korva_sim_keys=(@KORVA_SIM_KEYS_None@)
_korva_sim_slot_keys=(@KORVA_SIM_KEYS_Slot@)
_korva_sim_slots=@KORVA_SIM_SLOTS@
_korva_mmi_codes=(@KORVA_SIM_MMI_CODES@)
# The operations a fault can be set on, from the list of platform operations
# (src/platform/platform_ops.def), written in by the build.
_korva_sim_ops=(@KORVA_SIM_OPS@)
# The options of bladesim sweep (bladesim(1), SWEEP).
_korva_sim_sweep_options=(--list --result --scenario --accept --timeout -j --jobs --shard --junit
    --tap --keep-failed --progress --no-progress)
# The options of bladesim test (its --help).
_korva_sim_test_options=(-h --help --shell --prelude --wrapper --standins --markdown --filter -m
    --list --last-failed --timeout --retries --fail-flaky --progress --no-progress -j --jobs --shard
    -u --update -i --interactive --junit --tap --keep-failed -v --verbose)
# The PLL states as getpllstatus names them, state 0 to 3.
_korva_pll_states=(NOLOCAL_OR_BACKPLANE NOLOCAL NOBACKPLANE SYNC)

# _korva_sim_key CUR [NAMES]: the keys that begin with CUR, with the MMI
# registers' names when NAMES is given. Until CUR reaches the dot of an
# indexed key, that key is offered once, as its prefix and the dot.
_korva_sim_key() {
    local cur=$1 k s r keys=("${_korva_sim_keys[@]}")
    for k in "${_korva_sim_slot_keys[@]}"; do
        for ((s = 0; s < _korva_sim_slots; s++)); do keys+=("$k.$s"); done
    done
    for k in "${_korva_mmi_codes[@]}"; do keys+=("mmi.$k"); done
    if [ -n "${2-}" ]; then
        for k in "${_korva_mmi_regs[@]}"; do keys+=("mmi.${k// /_}"); done
    fi
    _korva_offer "$cur" "${keys[@]}"
    local -A seen=()
    local offered=()
    for k in "${COMPREPLY[@]}"; do
        for r in "${_korva_sim_slot_keys[@]}" mmi; do
            [[ $k == "$r".* && $cur != "$r".* ]] && k=$r.
        done
        [ -n "${seen[$k]+x}" ] || offered+=("$k")
        seen[$k]=1
    done
    COMPREPLY=("${offered[@]}")
    # A prefix alone is completed without the blank after it.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *. ]] && compopt -o nospace 2>/dev/null
    return 0
}

# _korva_sim_value KEY CUR: the symbolic values KEY takes.
_korva_sim_value() {
    local key=$1 cur=$2
    case $key in
    refclock) _korva_offer "$cur" "${_korva_clock[@]}" ;;
    pll.*) _korva_offer "$cur" "${_korva_pll_states[@]}" ;;
    margin.*) _korva_offer "$cur" "${_korva_margins[@]}" ;;
    logmode.*) _korva_offer "$cur" "${_korva_logmodes[@]}" ;;
    trigger.*) _korva_offer "$cur" 0 1 ;;
    mmi.*) _korva_offer "$cur" "${_korva_mmi_data[@]}" ;;
    tmethod.asicWrap) _korva_offer "$cur" none ;;
    *) COMPREPLY=() ;;
    esac
}

_korva_bladesim() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local verb=${COMP_WORDS[1]-} i
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        _korva_offer "$cur" "${_korva_sim_verbs[@]}"
        return 0
    fi
    case $verb in
    get) ((COMP_CWORD == 2)) && _korva_sim_key "$cur" ;;
    set)
        ((COMP_CWORD == 2)) && _korva_sim_key "$cur" names
        ((COMP_CWORD == 3)) && _korva_sim_value "$prev" "$cur" ;;
    unset) ((COMP_CWORD == 2)) && _korva_offer "$cur" tmethod.output ;;
    fail) ((COMP_CWORD == 2)) && _korva_offer "$cur" "${_korva_sim_ops[@]}" ;;
    load | save | test)
        # load --trace FILE: a platform trace in place of a scenario;
        # save --trace TRACE FILE: the scenario of a trace.
        if [ "$verb" != test ] && ((COMP_CWORD == 2)) && [[ $cur == -* ]]; then
            _korva_offer "$cur" --trace
        elif [ "$verb" = test ] && [[ $cur == -* ]]; then
            _korva_offer "$cur" "${_korva_sim_test_options[@]}"
        elif [ "$verb" = test ] && { [ "$prev" = --standins ] || [ "$prev" = --keep-failed ]; }; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        elif [ "$verb" = test ] && { [ "$prev" = --shell ] || [ "$prev" = --wrapper ]; }; then
            mapfile -t COMPREPLY < <(compgen -c -- "$cur" | sort -u)
        elif [ "$verb" = test ] || ((COMP_CWORD == 2)) ||
            { [ "$verb" != test ] && ((COMP_CWORD == 3)) && [ "$prev" = --trace ]; } ||
            { [ "$verb" = save ] && ((COMP_CWORD == 4)) && [ "${COMP_WORDS[2]}" = --trace ]; }; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi ;;
    run | sweep)
        # After --, the command and its arguments.
        for ((i = 2; i < COMP_CWORD; i++)); do
            [ "${COMP_WORDS[i]}" = -- ] || continue
            if ((COMP_CWORD == i + 1)); then
                mapfile -t COMPREPLY < <(compgen -c -- "$cur" | sort -u)
            else
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            return 0
        done
        case $prev in
        --scenario | --accept)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        --keep)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        --keep-failed)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        --result) _korva_offer "$cur" "${_korva_sim_ops[@]/%/=}" spinfab= oscillatortest= ;;
        *)
            if [ "$verb" = run ]; then
                _korva_offer "$cur" --scenario --keep --
            else
                _korva_offer "$cur" "${_korva_sim_sweep_options[@]}" --
            fi ;;
        esac ;;
    esac
    return 0
}

complete -F _korva_bladesim bladesim
