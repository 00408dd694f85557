# The slow-download hint and its manual-download link.
# Less than 1 MiB between two of the page's 10 s checks: the slow-download hint with its
# manual-download link comes up (a control: read from the window, not photographed).
hint_shown() { [ -n "$(control IDC_STEP_HINT)" ]; }
start AU_WINDOW_SCRIPT=download
press_install
sleep 12
hint_shown && fail "hint shown for a fast download" || pass "no hint for a fast download"
stop_program
start AU_WINDOW_SCRIPT=slow
press_install
wait_until 30 hint_shown && pass "slow-download hint shown: $(control_text IDC_STEP_HINT)" ||
    fail "no slow-download hint"
shot progress_slow_hint
