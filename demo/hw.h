/* The console's device registers as the demo reaches them: interrupt
   controller, DMA, GPU, CD-ROM, SPU and the serial port of the pads and
   memory cards, with the few bits of each the demo uses. */
#pragma once

#include <stdint.h>

#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))

/* Interrupt controller: a line's I_STAT bit is cleared by writing 0 to it. */
#define I_STAT REG32(0x1F801070)
#define I_MASK REG32(0x1F801074)
#define IRQ_VBLANK 0x001u
#define IRQ_CDROM 0x004u
#define IRQ_SIO 0x080u

/* DMA: channel n's base, block control and channel control. */
#define D_MADR(n) REG32(0x1F801080 + 16 * (n))
#define D_BCR(n) REG32(0x1F801084 + 16 * (n))
#define D_CHCR(n) REG32(0x1F801088 + 16 * (n))
#define DPCR REG32(0x1F8010F0)
#define DICR REG32(0x1F8010F4)
#define DMA_CDROM 3
#define DMA_GPU 2
#define DMA_SPU 4
#define DMA_OTC 6
#define CHCR_BUSY 0x01000000u
#define DPCR_ON(n) (8u << (4 * (n)))

/* GPU. */
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define GPUSTAT REG32(0x1F801814)
#define GPUSTAT_READY_CMD 0x04000000u
#define GPUSTAT_READY_DMA 0x10000000u

/* CD-ROM: index register, then three registers whose meaning it selects. */
#define CD_STATUS REG8(0x1F801800)
#define CD_REG1 REG8(0x1F801801)
#define CD_REG2 REG8(0x1F801802)
#define CD_REG3 REG8(0x1F801803)
#define CD_STATUS_RESPONSE 0x20u /* response FIFO not empty */
#define CD_STATUS_BUSY 0x80u     /* command being transmitted */

/* SPU. */
#define SPU_VOICE(v, r) REG16(0x1F801C00 + 16 * (v) + (r))
#define SPU_V_VOL_L 0x0
#define SPU_V_VOL_R 0x2
#define SPU_V_PITCH 0x4
#define SPU_V_START 0x6
#define SPU_V_ADSR1 0x8
#define SPU_V_ADSR2 0xA
#define SPU_V_REPEAT 0xE
#define SPU_MAIN_VOL_L REG16(0x1F801D80)
#define SPU_MAIN_VOL_R REG16(0x1F801D82)
#define SPU_REVERB_VOL_L REG16(0x1F801D84)
#define SPU_REVERB_VOL_R REG16(0x1F801D86)
#define SPU_KON_LO REG16(0x1F801D88)
#define SPU_KON_HI REG16(0x1F801D8A)
#define SPU_KOFF_LO REG16(0x1F801D8C)
#define SPU_KOFF_HI REG16(0x1F801D8E)
#define SPU_PMON_LO REG16(0x1F801D90)
#define SPU_NON_LO REG16(0x1F801D94)
#define SPU_EON_LO REG16(0x1F801D98)
#define SPU_TRANSFER_ADDR REG16(0x1F801DA6)
#define SPU_CNT REG16(0x1F801DAA)
#define SPU_TRANSFER_CTRL REG16(0x1F801DAC)
#define SPU_STAT REG16(0x1F801DAE)
#define SPU_CD_VOL_L REG16(0x1F801DB0)
#define SPU_CD_VOL_R REG16(0x1F801DB2)
#define SPU_CNT_ON 0xC000u /* enabled, unmuted */
#define SPU_CNT_DMA_WRITE 0x0020u

/* Serial port 0: pads and memory cards. */
#define SIO_DATA REG8(0x1F801040)
#define SIO_STAT REG32(0x1F801044)
#define SIO_MODE REG16(0x1F801048)
#define SIO_CTRL REG16(0x1F80104A)
#define SIO_BAUD REG16(0x1F80104E)
#define SIO_STAT_TX_READY 0x001u
#define SIO_STAT_RX_READY 0x002u
#define SIO_CTRL_TX 0x0001u
#define SIO_CTRL_SELECT 0x0002u
#define SIO_CTRL_ACK 0x0010u
#define SIO_CTRL_RESET 0x0040u
#define SIO_CTRL_ACK_IRQ 0x1000u
#define SIO_CTRL_PORT2 0x2000u

/* A physical address for DMA and ordering-table links. */
static inline uint32_t phys(const void* p) { return (uint32_t)p & 0xFFFFFF; }
