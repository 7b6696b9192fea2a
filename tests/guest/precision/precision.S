# The three roads of a projected vertex into a GP0 packet, as a game's
# drawing code takes them. a0: the packet whose vertex words (offsets 4, 12
# and 20 of a textured triangle) receive the vertices.
#
# pr_store_fifo: SWC2 of SXY0-SXY2 straight into the packet.
# pr_copy: LW/SW copies of another packet's vertex words (a1 the source).
# pr_copy_shifted: the same copies with ADDIU 4 on each word (X + 4).
        .text
        .set noreorder

        .globl pr_store_fifo
pr_store_fifo:
        swc2    $12, 4($a0)
        swc2    $13, 12($a0)
        swc2    $14, 20($a0)
        jr      $ra
        nop

        .globl pr_copy
pr_copy:
        lw      $t0, 4($a1)
        nop
        sw      $t0, 4($a0)
        lw      $t0, 12($a1)
        nop
        sw      $t0, 12($a0)
        lw      $t0, 20($a1)
        nop
        sw      $t0, 20($a0)
        jr      $ra
        nop

        .globl pr_copy_shifted
pr_copy_shifted:
        lw      $t0, 4($a1)
        nop
        addiu   $t0, $t0, 4
        sw      $t0, 4($a0)
        lw      $t0, 12($a1)
        nop
        addiu   $t0, $t0, 4
        sw      $t0, 12($a0)
        lw      $t0, 20($a1)
        nop
        addiu   $t0, $t0, 4
        sw      $t0, 20($a0)
        jr      $ra
        nop
