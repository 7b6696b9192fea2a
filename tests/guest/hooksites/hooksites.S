# Routines at the render authority's route sites (the build lists them with
# their first words): a leaving site, an asking site and a site inside a
# routine. Each counts its runs in a word of its own.
    .set noreorder
    .text

# Listed as a leaving site: skipped when its route was drawn natively.
    .globl hs_skipped
    .type hs_skipped, @function
hs_skipped:
    addiu $v0, $zero, 1         # 0x24020001
    la    $t0, hs_skipped_runs
    lw    $t1, 0($t0)
    nop
    addiu $t1, $t1, 1
    jr    $ra
    sw    $t1, 0($t0)
    .size hs_skipped, . - hs_skipped

# Listed as an asking site: runs whatever the answer.
    .globl hs_asked
    .type hs_asked, @function
hs_asked:
    addiu $v0, $zero, 2         # 0x24020002
    la    $t0, hs_asked_runs
    lw    $t1, 0($t0)
    nop
    addiu $t1, $t1, 1
    jr    $ra
    sw    $t1, 0($t0)
    .size hs_asked, . - hs_asked

# Observed in its middle.
    .globl hs_observed
    .type hs_observed, @function
hs_observed:
    la    $t0, hs_observed_runs
    .globl hs_observed_site
hs_observed_site:
    addiu $v1, $zero, 3         # 0x24030003
    lw    $t1, 0($t0)
    nop
    addiu $t1, $t1, 1
    jr    $ra
    sw    $t1, 0($t0)
    .size hs_observed, . - hs_observed

    .data
    .globl hs_skipped_runs, hs_asked_runs, hs_observed_runs
hs_skipped_runs: .word 0
hs_asked_runs: .word 0
hs_observed_runs: .word 0
