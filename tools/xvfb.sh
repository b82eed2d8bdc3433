# Starting a virtual display for the Windows programs under Wine. Sourced by
# the scripts that need one.

# Starts Xvfb on the first free display from $1 on (99 by default), exports
# DISPLAY and sets xvfb_pid; fails when none starts.
start_xvfb() {
    local first=${1:-99} n
    for n in $(seq "$first" $((first + 100))); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        # -noreset: by default the server resets when its last client leaves,
        # and a program that connects during the reset finds no display (a
        # window test starts one program after another).
        Xvfb ":$n" -nolisten tcp -noreset -screen 0 1024x768x24 </dev/null >/dev/null 2>&1 &
        xvfb_pid=$!
        # Wait for the server's socket, or for the server to give up.
        while kill -0 "$xvfb_pid" 2>/dev/null; do
            if [[ -S /tmp/.X11-unix/X$n ]]; then
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        xvfb_pid=
    done
    return 1
}
