// The 118 predefined CMap resources, compiled in from validation/data/cmaps (Adobe's
// published CMap files, BSD-3-Clause; see LICENSE.md and SOURCES.tsv there). Each text
// is embedded whole with the assembler's .incbin, so nothing is read at run time.
#include "predefined_cmaps.h"

#include <algorithm>
#include <array>

#ifndef DORV_CMAP_DIR
#error "DORV_CMAP_DIR must name the directory of the predefined CMap files"
#endif

// clang-format off
asm(".pushsection .rodata.dorv_predefined_cmaps,\"a\"\n"
    ".global dorv_cmap_0_begin\n.hidden dorv_cmap_0_begin\ndorv_cmap_0_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/83pv-RKSJ-H\"\n"
    ".global dorv_cmap_0_end\n.hidden dorv_cmap_0_end\ndorv_cmap_0_end:\n"
    ".global dorv_cmap_1_begin\n.hidden dorv_cmap_1_begin\ndorv_cmap_1_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/90ms-RKSJ-H\"\n"
    ".global dorv_cmap_1_end\n.hidden dorv_cmap_1_end\ndorv_cmap_1_end:\n"
    ".global dorv_cmap_2_begin\n.hidden dorv_cmap_2_begin\ndorv_cmap_2_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/90ms-RKSJ-V\"\n"
    ".global dorv_cmap_2_end\n.hidden dorv_cmap_2_end\ndorv_cmap_2_end:\n"
    ".global dorv_cmap_3_begin\n.hidden dorv_cmap_3_begin\ndorv_cmap_3_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/90msp-RKSJ-H\"\n"
    ".global dorv_cmap_3_end\n.hidden dorv_cmap_3_end\ndorv_cmap_3_end:\n"
    ".global dorv_cmap_4_begin\n.hidden dorv_cmap_4_begin\ndorv_cmap_4_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/90msp-RKSJ-V\"\n"
    ".global dorv_cmap_4_end\n.hidden dorv_cmap_4_end\ndorv_cmap_4_end:\n"
    ".global dorv_cmap_5_begin\n.hidden dorv_cmap_5_begin\ndorv_cmap_5_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/90pv-RKSJ-H\"\n"
    ".global dorv_cmap_5_end\n.hidden dorv_cmap_5_end\ndorv_cmap_5_end:\n"
    ".global dorv_cmap_6_begin\n.hidden dorv_cmap_6_begin\ndorv_cmap_6_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/90pv-RKSJ-V\"\n"
    ".global dorv_cmap_6_end\n.hidden dorv_cmap_6_end\ndorv_cmap_6_end:\n"
    ".global dorv_cmap_7_begin\n.hidden dorv_cmap_7_begin\ndorv_cmap_7_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Add-RKSJ-H\"\n"
    ".global dorv_cmap_7_end\n.hidden dorv_cmap_7_end\ndorv_cmap_7_end:\n"
    ".global dorv_cmap_8_begin\n.hidden dorv_cmap_8_begin\ndorv_cmap_8_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Add-RKSJ-V\"\n"
    ".global dorv_cmap_8_end\n.hidden dorv_cmap_8_end\ndorv_cmap_8_end:\n"
    ".global dorv_cmap_9_begin\n.hidden dorv_cmap_9_begin\ndorv_cmap_9_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-0\"\n"
    ".global dorv_cmap_9_end\n.hidden dorv_cmap_9_end\ndorv_cmap_9_end:\n"
    ".global dorv_cmap_10_begin\n.hidden dorv_cmap_10_begin\ndorv_cmap_10_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-1\"\n"
    ".global dorv_cmap_10_end\n.hidden dorv_cmap_10_end\ndorv_cmap_10_end:\n"
    ".global dorv_cmap_11_begin\n.hidden dorv_cmap_11_begin\ndorv_cmap_11_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-2\"\n"
    ".global dorv_cmap_11_end\n.hidden dorv_cmap_11_end\ndorv_cmap_11_end:\n"
    ".global dorv_cmap_12_begin\n.hidden dorv_cmap_12_begin\ndorv_cmap_12_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-3\"\n"
    ".global dorv_cmap_12_end\n.hidden dorv_cmap_12_end\ndorv_cmap_12_end:\n"
    ".global dorv_cmap_13_begin\n.hidden dorv_cmap_13_begin\ndorv_cmap_13_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-4\"\n"
    ".global dorv_cmap_13_end\n.hidden dorv_cmap_13_end\ndorv_cmap_13_end:\n"
    ".global dorv_cmap_14_begin\n.hidden dorv_cmap_14_begin\ndorv_cmap_14_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-5\"\n"
    ".global dorv_cmap_14_end\n.hidden dorv_cmap_14_end\ndorv_cmap_14_end:\n"
    ".global dorv_cmap_15_begin\n.hidden dorv_cmap_15_begin\ndorv_cmap_15_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-6\"\n"
    ".global dorv_cmap_15_end\n.hidden dorv_cmap_15_end\ndorv_cmap_15_end:\n"
    ".global dorv_cmap_16_begin\n.hidden dorv_cmap_16_begin\ndorv_cmap_16_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-7\"\n"
    ".global dorv_cmap_16_end\n.hidden dorv_cmap_16_end\ndorv_cmap_16_end:\n"
    ".global dorv_cmap_17_begin\n.hidden dorv_cmap_17_begin\ndorv_cmap_17_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-CNS1-UCS2\"\n"
    ".global dorv_cmap_17_end\n.hidden dorv_cmap_17_end\ndorv_cmap_17_end:\n"
    ".global dorv_cmap_18_begin\n.hidden dorv_cmap_18_begin\ndorv_cmap_18_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-GB1-0\"\n"
    ".global dorv_cmap_18_end\n.hidden dorv_cmap_18_end\ndorv_cmap_18_end:\n"
    ".global dorv_cmap_19_begin\n.hidden dorv_cmap_19_begin\ndorv_cmap_19_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-GB1-1\"\n"
    ".global dorv_cmap_19_end\n.hidden dorv_cmap_19_end\ndorv_cmap_19_end:\n"
    ".global dorv_cmap_20_begin\n.hidden dorv_cmap_20_begin\ndorv_cmap_20_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-GB1-2\"\n"
    ".global dorv_cmap_20_end\n.hidden dorv_cmap_20_end\ndorv_cmap_20_end:\n"
    ".global dorv_cmap_21_begin\n.hidden dorv_cmap_21_begin\ndorv_cmap_21_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-GB1-3\"\n"
    ".global dorv_cmap_21_end\n.hidden dorv_cmap_21_end\ndorv_cmap_21_end:\n"
    ".global dorv_cmap_22_begin\n.hidden dorv_cmap_22_begin\ndorv_cmap_22_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-GB1-4\"\n"
    ".global dorv_cmap_22_end\n.hidden dorv_cmap_22_end\ndorv_cmap_22_end:\n"
    ".global dorv_cmap_23_begin\n.hidden dorv_cmap_23_begin\ndorv_cmap_23_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-GB1-5\"\n"
    ".global dorv_cmap_23_end\n.hidden dorv_cmap_23_end\ndorv_cmap_23_end:\n"
    ".global dorv_cmap_24_begin\n.hidden dorv_cmap_24_begin\ndorv_cmap_24_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-GB1-6\"\n"
    ".global dorv_cmap_24_end\n.hidden dorv_cmap_24_end\ndorv_cmap_24_end:\n"
    ".global dorv_cmap_25_begin\n.hidden dorv_cmap_25_begin\ndorv_cmap_25_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-GB1-UCS2\"\n"
    ".global dorv_cmap_25_end\n.hidden dorv_cmap_25_end\ndorv_cmap_25_end:\n"
    ".global dorv_cmap_26_begin\n.hidden dorv_cmap_26_begin\ndorv_cmap_26_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-0\"\n"
    ".global dorv_cmap_26_end\n.hidden dorv_cmap_26_end\ndorv_cmap_26_end:\n"
    ".global dorv_cmap_27_begin\n.hidden dorv_cmap_27_begin\ndorv_cmap_27_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-1\"\n"
    ".global dorv_cmap_27_end\n.hidden dorv_cmap_27_end\ndorv_cmap_27_end:\n"
    ".global dorv_cmap_28_begin\n.hidden dorv_cmap_28_begin\ndorv_cmap_28_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-2\"\n"
    ".global dorv_cmap_28_end\n.hidden dorv_cmap_28_end\ndorv_cmap_28_end:\n"
    ".global dorv_cmap_29_begin\n.hidden dorv_cmap_29_begin\ndorv_cmap_29_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-3\"\n"
    ".global dorv_cmap_29_end\n.hidden dorv_cmap_29_end\ndorv_cmap_29_end:\n"
    ".global dorv_cmap_30_begin\n.hidden dorv_cmap_30_begin\ndorv_cmap_30_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-4\"\n"
    ".global dorv_cmap_30_end\n.hidden dorv_cmap_30_end\ndorv_cmap_30_end:\n"
    ".global dorv_cmap_31_begin\n.hidden dorv_cmap_31_begin\ndorv_cmap_31_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-5\"\n"
    ".global dorv_cmap_31_end\n.hidden dorv_cmap_31_end\ndorv_cmap_31_end:\n"
    ".global dorv_cmap_32_begin\n.hidden dorv_cmap_32_begin\ndorv_cmap_32_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-6\"\n"
    ".global dorv_cmap_32_end\n.hidden dorv_cmap_32_end\ndorv_cmap_32_end:\n"
    ".global dorv_cmap_33_begin\n.hidden dorv_cmap_33_begin\ndorv_cmap_33_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-7\"\n"
    ".global dorv_cmap_33_end\n.hidden dorv_cmap_33_end\ndorv_cmap_33_end:\n"
    ".global dorv_cmap_34_begin\n.hidden dorv_cmap_34_begin\ndorv_cmap_34_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan1-UCS2\"\n"
    ".global dorv_cmap_34_end\n.hidden dorv_cmap_34_end\ndorv_cmap_34_end:\n"
    ".global dorv_cmap_35_begin\n.hidden dorv_cmap_35_begin\ndorv_cmap_35_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Japan2-0\"\n"
    ".global dorv_cmap_35_end\n.hidden dorv_cmap_35_end\ndorv_cmap_35_end:\n"
    ".global dorv_cmap_36_begin\n.hidden dorv_cmap_36_begin\ndorv_cmap_36_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-0\"\n"
    ".global dorv_cmap_36_end\n.hidden dorv_cmap_36_end\ndorv_cmap_36_end:\n"
    ".global dorv_cmap_37_begin\n.hidden dorv_cmap_37_begin\ndorv_cmap_37_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-1\"\n"
    ".global dorv_cmap_37_end\n.hidden dorv_cmap_37_end\ndorv_cmap_37_end:\n"
    ".global dorv_cmap_38_begin\n.hidden dorv_cmap_38_begin\ndorv_cmap_38_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-2\"\n"
    ".global dorv_cmap_38_end\n.hidden dorv_cmap_38_end\ndorv_cmap_38_end:\n"
    ".global dorv_cmap_39_begin\n.hidden dorv_cmap_39_begin\ndorv_cmap_39_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-3\"\n"
    ".global dorv_cmap_39_end\n.hidden dorv_cmap_39_end\ndorv_cmap_39_end:\n"
    ".global dorv_cmap_40_begin\n.hidden dorv_cmap_40_begin\ndorv_cmap_40_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-4\"\n"
    ".global dorv_cmap_40_end\n.hidden dorv_cmap_40_end\ndorv_cmap_40_end:\n"
    ".global dorv_cmap_41_begin\n.hidden dorv_cmap_41_begin\ndorv_cmap_41_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-5\"\n"
    ".global dorv_cmap_41_end\n.hidden dorv_cmap_41_end\ndorv_cmap_41_end:\n"
    ".global dorv_cmap_42_begin\n.hidden dorv_cmap_42_begin\ndorv_cmap_42_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-6\"\n"
    ".global dorv_cmap_42_end\n.hidden dorv_cmap_42_end\ndorv_cmap_42_end:\n"
    ".global dorv_cmap_43_begin\n.hidden dorv_cmap_43_begin\ndorv_cmap_43_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-7\"\n"
    ".global dorv_cmap_43_end\n.hidden dorv_cmap_43_end\ndorv_cmap_43_end:\n"
    ".global dorv_cmap_44_begin\n.hidden dorv_cmap_44_begin\ndorv_cmap_44_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-8\"\n"
    ".global dorv_cmap_44_end\n.hidden dorv_cmap_44_end\ndorv_cmap_44_end:\n"
    ".global dorv_cmap_45_begin\n.hidden dorv_cmap_45_begin\ndorv_cmap_45_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-9\"\n"
    ".global dorv_cmap_45_end\n.hidden dorv_cmap_45_end\ndorv_cmap_45_end:\n"
    ".global dorv_cmap_46_begin\n.hidden dorv_cmap_46_begin\ndorv_cmap_46_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-KR-UCS2\"\n"
    ".global dorv_cmap_46_end\n.hidden dorv_cmap_46_end\ndorv_cmap_46_end:\n"
    ".global dorv_cmap_47_begin\n.hidden dorv_cmap_47_begin\ndorv_cmap_47_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Korea1-0\"\n"
    ".global dorv_cmap_47_end\n.hidden dorv_cmap_47_end\ndorv_cmap_47_end:\n"
    ".global dorv_cmap_48_begin\n.hidden dorv_cmap_48_begin\ndorv_cmap_48_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Korea1-1\"\n"
    ".global dorv_cmap_48_end\n.hidden dorv_cmap_48_end\ndorv_cmap_48_end:\n"
    ".global dorv_cmap_49_begin\n.hidden dorv_cmap_49_begin\ndorv_cmap_49_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Korea1-2\"\n"
    ".global dorv_cmap_49_end\n.hidden dorv_cmap_49_end\ndorv_cmap_49_end:\n"
    ".global dorv_cmap_50_begin\n.hidden dorv_cmap_50_begin\ndorv_cmap_50_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Adobe-Korea1-UCS2\"\n"
    ".global dorv_cmap_50_end\n.hidden dorv_cmap_50_end\ndorv_cmap_50_end:\n"
    ".global dorv_cmap_51_begin\n.hidden dorv_cmap_51_begin\ndorv_cmap_51_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/B5pc-H\"\n"
    ".global dorv_cmap_51_end\n.hidden dorv_cmap_51_end\ndorv_cmap_51_end:\n"
    ".global dorv_cmap_52_begin\n.hidden dorv_cmap_52_begin\ndorv_cmap_52_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/B5pc-V\"\n"
    ".global dorv_cmap_52_end\n.hidden dorv_cmap_52_end\ndorv_cmap_52_end:\n"
    ".global dorv_cmap_53_begin\n.hidden dorv_cmap_53_begin\ndorv_cmap_53_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/CNS-EUC-H\"\n"
    ".global dorv_cmap_53_end\n.hidden dorv_cmap_53_end\ndorv_cmap_53_end:\n"
    ".global dorv_cmap_54_begin\n.hidden dorv_cmap_54_begin\ndorv_cmap_54_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/CNS-EUC-V\"\n"
    ".global dorv_cmap_54_end\n.hidden dorv_cmap_54_end\ndorv_cmap_54_end:\n"
    ".global dorv_cmap_55_begin\n.hidden dorv_cmap_55_begin\ndorv_cmap_55_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/ETen-B5-H\"\n"
    ".global dorv_cmap_55_end\n.hidden dorv_cmap_55_end\ndorv_cmap_55_end:\n"
    ".global dorv_cmap_56_begin\n.hidden dorv_cmap_56_begin\ndorv_cmap_56_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/ETen-B5-V\"\n"
    ".global dorv_cmap_56_end\n.hidden dorv_cmap_56_end\ndorv_cmap_56_end:\n"
    ".global dorv_cmap_57_begin\n.hidden dorv_cmap_57_begin\ndorv_cmap_57_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/ETenms-B5-H\"\n"
    ".global dorv_cmap_57_end\n.hidden dorv_cmap_57_end\ndorv_cmap_57_end:\n"
    ".global dorv_cmap_58_begin\n.hidden dorv_cmap_58_begin\ndorv_cmap_58_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/ETenms-B5-V\"\n"
    ".global dorv_cmap_58_end\n.hidden dorv_cmap_58_end\ndorv_cmap_58_end:\n"
    ".global dorv_cmap_59_begin\n.hidden dorv_cmap_59_begin\ndorv_cmap_59_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/EUC-H\"\n"
    ".global dorv_cmap_59_end\n.hidden dorv_cmap_59_end\ndorv_cmap_59_end:\n"
    ".global dorv_cmap_60_begin\n.hidden dorv_cmap_60_begin\ndorv_cmap_60_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/EUC-V\"\n"
    ".global dorv_cmap_60_end\n.hidden dorv_cmap_60_end\ndorv_cmap_60_end:\n"
    ".global dorv_cmap_61_begin\n.hidden dorv_cmap_61_begin\ndorv_cmap_61_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Ext-RKSJ-H\"\n"
    ".global dorv_cmap_61_end\n.hidden dorv_cmap_61_end\ndorv_cmap_61_end:\n"
    ".global dorv_cmap_62_begin\n.hidden dorv_cmap_62_begin\ndorv_cmap_62_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Ext-RKSJ-V\"\n"
    ".global dorv_cmap_62_end\n.hidden dorv_cmap_62_end\ndorv_cmap_62_end:\n"
    ".global dorv_cmap_63_begin\n.hidden dorv_cmap_63_begin\ndorv_cmap_63_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GB-EUC-H\"\n"
    ".global dorv_cmap_63_end\n.hidden dorv_cmap_63_end\ndorv_cmap_63_end:\n"
    ".global dorv_cmap_64_begin\n.hidden dorv_cmap_64_begin\ndorv_cmap_64_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GB-EUC-V\"\n"
    ".global dorv_cmap_64_end\n.hidden dorv_cmap_64_end\ndorv_cmap_64_end:\n"
    ".global dorv_cmap_65_begin\n.hidden dorv_cmap_65_begin\ndorv_cmap_65_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GB-H\"\n"
    ".global dorv_cmap_65_end\n.hidden dorv_cmap_65_end\ndorv_cmap_65_end:\n"
    ".global dorv_cmap_66_begin\n.hidden dorv_cmap_66_begin\ndorv_cmap_66_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GB-V\"\n"
    ".global dorv_cmap_66_end\n.hidden dorv_cmap_66_end\ndorv_cmap_66_end:\n"
    ".global dorv_cmap_67_begin\n.hidden dorv_cmap_67_begin\ndorv_cmap_67_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBK-EUC-H\"\n"
    ".global dorv_cmap_67_end\n.hidden dorv_cmap_67_end\ndorv_cmap_67_end:\n"
    ".global dorv_cmap_68_begin\n.hidden dorv_cmap_68_begin\ndorv_cmap_68_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBK-EUC-V\"\n"
    ".global dorv_cmap_68_end\n.hidden dorv_cmap_68_end\ndorv_cmap_68_end:\n"
    ".global dorv_cmap_69_begin\n.hidden dorv_cmap_69_begin\ndorv_cmap_69_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBK2K-H\"\n"
    ".global dorv_cmap_69_end\n.hidden dorv_cmap_69_end\ndorv_cmap_69_end:\n"
    ".global dorv_cmap_70_begin\n.hidden dorv_cmap_70_begin\ndorv_cmap_70_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBK2K-V\"\n"
    ".global dorv_cmap_70_end\n.hidden dorv_cmap_70_end\ndorv_cmap_70_end:\n"
    ".global dorv_cmap_71_begin\n.hidden dorv_cmap_71_begin\ndorv_cmap_71_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBKp-EUC-H\"\n"
    ".global dorv_cmap_71_end\n.hidden dorv_cmap_71_end\ndorv_cmap_71_end:\n"
    ".global dorv_cmap_72_begin\n.hidden dorv_cmap_72_begin\ndorv_cmap_72_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBKp-EUC-V\"\n"
    ".global dorv_cmap_72_end\n.hidden dorv_cmap_72_end\ndorv_cmap_72_end:\n"
    ".global dorv_cmap_73_begin\n.hidden dorv_cmap_73_begin\ndorv_cmap_73_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBT-EUC-H\"\n"
    ".global dorv_cmap_73_end\n.hidden dorv_cmap_73_end\ndorv_cmap_73_end:\n"
    ".global dorv_cmap_74_begin\n.hidden dorv_cmap_74_begin\ndorv_cmap_74_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBT-EUC-V\"\n"
    ".global dorv_cmap_74_end\n.hidden dorv_cmap_74_end\ndorv_cmap_74_end:\n"
    ".global dorv_cmap_75_begin\n.hidden dorv_cmap_75_begin\ndorv_cmap_75_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBT-H\"\n"
    ".global dorv_cmap_75_end\n.hidden dorv_cmap_75_end\ndorv_cmap_75_end:\n"
    ".global dorv_cmap_76_begin\n.hidden dorv_cmap_76_begin\ndorv_cmap_76_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBT-V\"\n"
    ".global dorv_cmap_76_end\n.hidden dorv_cmap_76_end\ndorv_cmap_76_end:\n"
    ".global dorv_cmap_77_begin\n.hidden dorv_cmap_77_begin\ndorv_cmap_77_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBTpc-EUC-H\"\n"
    ".global dorv_cmap_77_end\n.hidden dorv_cmap_77_end\ndorv_cmap_77_end:\n"
    ".global dorv_cmap_78_begin\n.hidden dorv_cmap_78_begin\ndorv_cmap_78_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBTpc-EUC-V\"\n"
    ".global dorv_cmap_78_end\n.hidden dorv_cmap_78_end\ndorv_cmap_78_end:\n"
    ".global dorv_cmap_79_begin\n.hidden dorv_cmap_79_begin\ndorv_cmap_79_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBpc-EUC-H\"\n"
    ".global dorv_cmap_79_end\n.hidden dorv_cmap_79_end\ndorv_cmap_79_end:\n"
    ".global dorv_cmap_80_begin\n.hidden dorv_cmap_80_begin\ndorv_cmap_80_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/GBpc-EUC-V\"\n"
    ".global dorv_cmap_80_end\n.hidden dorv_cmap_80_end\ndorv_cmap_80_end:\n"
    ".global dorv_cmap_81_begin\n.hidden dorv_cmap_81_begin\ndorv_cmap_81_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/H\"\n"
    ".global dorv_cmap_81_end\n.hidden dorv_cmap_81_end\ndorv_cmap_81_end:\n"
    ".global dorv_cmap_82_begin\n.hidden dorv_cmap_82_begin\ndorv_cmap_82_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/HKscs-B5-H\"\n"
    ".global dorv_cmap_82_end\n.hidden dorv_cmap_82_end\ndorv_cmap_82_end:\n"
    ".global dorv_cmap_83_begin\n.hidden dorv_cmap_83_begin\ndorv_cmap_83_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/HKscs-B5-V\"\n"
    ".global dorv_cmap_83_end\n.hidden dorv_cmap_83_end\ndorv_cmap_83_end:\n"
    ".global dorv_cmap_84_begin\n.hidden dorv_cmap_84_begin\ndorv_cmap_84_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Identity-H\"\n"
    ".global dorv_cmap_84_end\n.hidden dorv_cmap_84_end\ndorv_cmap_84_end:\n"
    ".global dorv_cmap_85_begin\n.hidden dorv_cmap_85_begin\ndorv_cmap_85_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/Identity-V\"\n"
    ".global dorv_cmap_85_end\n.hidden dorv_cmap_85_end\ndorv_cmap_85_end:\n"
    ".global dorv_cmap_86_begin\n.hidden dorv_cmap_86_begin\ndorv_cmap_86_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/KSC-EUC-H\"\n"
    ".global dorv_cmap_86_end\n.hidden dorv_cmap_86_end\ndorv_cmap_86_end:\n"
    ".global dorv_cmap_87_begin\n.hidden dorv_cmap_87_begin\ndorv_cmap_87_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/KSC-EUC-V\"\n"
    ".global dorv_cmap_87_end\n.hidden dorv_cmap_87_end\ndorv_cmap_87_end:\n"
    ".global dorv_cmap_88_begin\n.hidden dorv_cmap_88_begin\ndorv_cmap_88_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/KSCms-UHC-H\"\n"
    ".global dorv_cmap_88_end\n.hidden dorv_cmap_88_end\ndorv_cmap_88_end:\n"
    ".global dorv_cmap_89_begin\n.hidden dorv_cmap_89_begin\ndorv_cmap_89_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/KSCms-UHC-HW-H\"\n"
    ".global dorv_cmap_89_end\n.hidden dorv_cmap_89_end\ndorv_cmap_89_end:\n"
    ".global dorv_cmap_90_begin\n.hidden dorv_cmap_90_begin\ndorv_cmap_90_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/KSCms-UHC-HW-V\"\n"
    ".global dorv_cmap_90_end\n.hidden dorv_cmap_90_end\ndorv_cmap_90_end:\n"
    ".global dorv_cmap_91_begin\n.hidden dorv_cmap_91_begin\ndorv_cmap_91_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/KSCms-UHC-V\"\n"
    ".global dorv_cmap_91_end\n.hidden dorv_cmap_91_end\ndorv_cmap_91_end:\n"
    ".global dorv_cmap_92_begin\n.hidden dorv_cmap_92_begin\ndorv_cmap_92_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/KSCpc-EUC-H\"\n"
    ".global dorv_cmap_92_end\n.hidden dorv_cmap_92_end\ndorv_cmap_92_end:\n"
    ".global dorv_cmap_93_begin\n.hidden dorv_cmap_93_begin\ndorv_cmap_93_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/KSCpc-EUC-V\"\n"
    ".global dorv_cmap_93_end\n.hidden dorv_cmap_93_end\ndorv_cmap_93_end:\n"
    ".global dorv_cmap_94_begin\n.hidden dorv_cmap_94_begin\ndorv_cmap_94_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniAKR-UTF16-H\"\n"
    ".global dorv_cmap_94_end\n.hidden dorv_cmap_94_end\ndorv_cmap_94_end:\n"
    ".global dorv_cmap_95_begin\n.hidden dorv_cmap_95_begin\ndorv_cmap_95_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniCNS-UCS2-H\"\n"
    ".global dorv_cmap_95_end\n.hidden dorv_cmap_95_end\ndorv_cmap_95_end:\n"
    ".global dorv_cmap_96_begin\n.hidden dorv_cmap_96_begin\ndorv_cmap_96_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniCNS-UCS2-V\"\n"
    ".global dorv_cmap_96_end\n.hidden dorv_cmap_96_end\ndorv_cmap_96_end:\n"
    ".global dorv_cmap_97_begin\n.hidden dorv_cmap_97_begin\ndorv_cmap_97_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniCNS-UTF16-H\"\n"
    ".global dorv_cmap_97_end\n.hidden dorv_cmap_97_end\ndorv_cmap_97_end:\n"
    ".global dorv_cmap_98_begin\n.hidden dorv_cmap_98_begin\ndorv_cmap_98_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniCNS-UTF16-V\"\n"
    ".global dorv_cmap_98_end\n.hidden dorv_cmap_98_end\ndorv_cmap_98_end:\n"
    ".global dorv_cmap_99_begin\n.hidden dorv_cmap_99_begin\ndorv_cmap_99_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniGB-UCS2-H\"\n"
    ".global dorv_cmap_99_end\n.hidden dorv_cmap_99_end\ndorv_cmap_99_end:\n"
    ".global dorv_cmap_100_begin\n.hidden dorv_cmap_100_begin\ndorv_cmap_100_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniGB-UCS2-V\"\n"
    ".global dorv_cmap_100_end\n.hidden dorv_cmap_100_end\ndorv_cmap_100_end:\n"
    ".global dorv_cmap_101_begin\n.hidden dorv_cmap_101_begin\ndorv_cmap_101_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniGB-UTF16-H\"\n"
    ".global dorv_cmap_101_end\n.hidden dorv_cmap_101_end\ndorv_cmap_101_end:\n"
    ".global dorv_cmap_102_begin\n.hidden dorv_cmap_102_begin\ndorv_cmap_102_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniGB-UTF16-V\"\n"
    ".global dorv_cmap_102_end\n.hidden dorv_cmap_102_end\ndorv_cmap_102_end:\n"
    ".global dorv_cmap_103_begin\n.hidden dorv_cmap_103_begin\ndorv_cmap_103_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniGB-UTF32-H\"\n"
    ".global dorv_cmap_103_end\n.hidden dorv_cmap_103_end\ndorv_cmap_103_end:\n"
    ".global dorv_cmap_104_begin\n.hidden dorv_cmap_104_begin\ndorv_cmap_104_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniGB-UTF32-V\"\n"
    ".global dorv_cmap_104_end\n.hidden dorv_cmap_104_end\ndorv_cmap_104_end:\n"
    ".global dorv_cmap_105_begin\n.hidden dorv_cmap_105_begin\ndorv_cmap_105_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniGB-UTF8-H\"\n"
    ".global dorv_cmap_105_end\n.hidden dorv_cmap_105_end\ndorv_cmap_105_end:\n"
    ".global dorv_cmap_106_begin\n.hidden dorv_cmap_106_begin\ndorv_cmap_106_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniGB-UTF8-V\"\n"
    ".global dorv_cmap_106_end\n.hidden dorv_cmap_106_end\ndorv_cmap_106_end:\n"
    ".global dorv_cmap_107_begin\n.hidden dorv_cmap_107_begin\ndorv_cmap_107_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniJIS-UCS2-H\"\n"
    ".global dorv_cmap_107_end\n.hidden dorv_cmap_107_end\ndorv_cmap_107_end:\n"
    ".global dorv_cmap_108_begin\n.hidden dorv_cmap_108_begin\ndorv_cmap_108_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniJIS-UCS2-HW-H\"\n"
    ".global dorv_cmap_108_end\n.hidden dorv_cmap_108_end\ndorv_cmap_108_end:\n"
    ".global dorv_cmap_109_begin\n.hidden dorv_cmap_109_begin\ndorv_cmap_109_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniJIS-UCS2-HW-V\"\n"
    ".global dorv_cmap_109_end\n.hidden dorv_cmap_109_end\ndorv_cmap_109_end:\n"
    ".global dorv_cmap_110_begin\n.hidden dorv_cmap_110_begin\ndorv_cmap_110_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniJIS-UCS2-V\"\n"
    ".global dorv_cmap_110_end\n.hidden dorv_cmap_110_end\ndorv_cmap_110_end:\n"
    ".global dorv_cmap_111_begin\n.hidden dorv_cmap_111_begin\ndorv_cmap_111_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniJIS-UTF16-H\"\n"
    ".global dorv_cmap_111_end\n.hidden dorv_cmap_111_end\ndorv_cmap_111_end:\n"
    ".global dorv_cmap_112_begin\n.hidden dorv_cmap_112_begin\ndorv_cmap_112_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniJIS-UTF16-V\"\n"
    ".global dorv_cmap_112_end\n.hidden dorv_cmap_112_end\ndorv_cmap_112_end:\n"
    ".global dorv_cmap_113_begin\n.hidden dorv_cmap_113_begin\ndorv_cmap_113_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniKS-UCS2-H\"\n"
    ".global dorv_cmap_113_end\n.hidden dorv_cmap_113_end\ndorv_cmap_113_end:\n"
    ".global dorv_cmap_114_begin\n.hidden dorv_cmap_114_begin\ndorv_cmap_114_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniKS-UCS2-V\"\n"
    ".global dorv_cmap_114_end\n.hidden dorv_cmap_114_end\ndorv_cmap_114_end:\n"
    ".global dorv_cmap_115_begin\n.hidden dorv_cmap_115_begin\ndorv_cmap_115_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniKS-UTF16-H\"\n"
    ".global dorv_cmap_115_end\n.hidden dorv_cmap_115_end\ndorv_cmap_115_end:\n"
    ".global dorv_cmap_116_begin\n.hidden dorv_cmap_116_begin\ndorv_cmap_116_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/UniKS-UTF16-V\"\n"
    ".global dorv_cmap_116_end\n.hidden dorv_cmap_116_end\ndorv_cmap_116_end:\n"
    ".global dorv_cmap_117_begin\n.hidden dorv_cmap_117_begin\ndorv_cmap_117_begin:\n"
    ".incbin \"" DORV_CMAP_DIR "/V\"\n"
    ".global dorv_cmap_117_end\n.hidden dorv_cmap_117_end\ndorv_cmap_117_end:\n"
    ".popsection\n");

extern "C" {
// The labels defined in the asm block are declared as extern "C" arrays of unknown bound, so these
// C++ names bind to the unmangled assembler symbols. A _begin label is the address of the first
// byte of its included file, and the matching _end label is the address just after the last byte.
// Their difference is the file's length, and an empty file would give zero.
extern const char dorv_cmap_0_begin[];
// Nothing is emitted after each .incbin, so there is no terminating zero byte and these texts are
// not C strings. Every reader must stop at the _end pointer, as get does, and never scan for a
// terminator.
extern const char dorv_cmap_0_end[];
// The number in each label is the position of its file in the asm block and of its row in
// kEntries. For example, index 0 is 83pv-RKSJ-H, which sorts first because digits (0x30 to 0x39)
// come before uppercase letters. Adding or removing a CMap means changing the asm block, these
// declarations, kEntries and kCount together. With fewer rows than kCount the table would end in
// empty-named rows that break the sorted order get relies on.
extern const char dorv_cmap_1_begin[];
// Each label is .global so that these declarations can reach it. Each is also .hidden, so it stays
// inside the module being linked and is not exported from a shared library.
extern const char dorv_cmap_1_end[];
// The texts sit in the section .rodata.dorv_predefined_cmaps, whose only flag "a" makes it
// allocated but neither writable nor executable. They must never be written through these
// pointers. .pushsection and .popsection put back the section that was current before the asm
// statement, so code after it is unaffected.
extern const char dorv_cmap_2_begin[];
// No .align precedes any label, so each text starts at whatever byte follows the previous one.
// Reading the texts as chars needs no alignment, but they cannot be reinterpreted as wider types.
extern const char dorv_cmap_2_end[];
// The .incbin paths are joined at compile time from the DORV_CMAP_DIR macro by string-literal
// concatenation. The #error above stops the build when the macro is missing, and a missing file
// makes the assembler fail, so a build that succeeds contains every text.
extern const char dorv_cmap_3_begin[];
// Nothing lies between one file's _end label and the next file's _begin label, so they share an
// address. The ranges are adjacent, never overlapping, and each must be read only with its own
// pair.
extern const char dorv_cmap_3_end[];
// Index 4 (90msp-RKSJ-V) sorts after index 2 (90ms-RKSJ-V). At the fifth byte, '-' (0x2D) is less
// than 'p' (0x70), so every 90ms- name precedes every 90msp- name.
extern const char dorv_cmap_4_begin[];
extern const char dorv_cmap_4_end[];
extern const char dorv_cmap_5_begin[];
extern const char dorv_cmap_5_end[];
extern const char dorv_cmap_6_begin[];
extern const char dorv_cmap_6_end[];
extern const char dorv_cmap_7_begin[];
extern const char dorv_cmap_7_end[];
extern const char dorv_cmap_8_begin[];
extern const char dorv_cmap_8_end[];
extern const char dorv_cmap_9_begin[];
extern const char dorv_cmap_9_end[];
extern const char dorv_cmap_10_begin[];
extern const char dorv_cmap_10_end[];
extern const char dorv_cmap_11_begin[];
extern const char dorv_cmap_11_end[];
extern const char dorv_cmap_12_begin[];
extern const char dorv_cmap_12_end[];
extern const char dorv_cmap_13_begin[];
extern const char dorv_cmap_13_end[];
extern const char dorv_cmap_14_begin[];
extern const char dorv_cmap_14_end[];
extern const char dorv_cmap_15_begin[];
extern const char dorv_cmap_15_end[];
extern const char dorv_cmap_16_begin[];
extern const char dorv_cmap_16_end[];
extern const char dorv_cmap_17_begin[];
extern const char dorv_cmap_17_end[];
extern const char dorv_cmap_18_begin[];
extern const char dorv_cmap_18_end[];
extern const char dorv_cmap_19_begin[];
extern const char dorv_cmap_19_end[];
extern const char dorv_cmap_20_begin[];
extern const char dorv_cmap_20_end[];
extern const char dorv_cmap_21_begin[];
extern const char dorv_cmap_21_end[];
extern const char dorv_cmap_22_begin[];
extern const char dorv_cmap_22_end[];
extern const char dorv_cmap_23_begin[];
extern const char dorv_cmap_23_end[];
extern const char dorv_cmap_24_begin[];
extern const char dorv_cmap_24_end[];
extern const char dorv_cmap_25_begin[];
extern const char dorv_cmap_25_end[];
extern const char dorv_cmap_26_begin[];
extern const char dorv_cmap_26_end[];
extern const char dorv_cmap_27_begin[];
extern const char dorv_cmap_27_end[];
extern const char dorv_cmap_28_begin[];
extern const char dorv_cmap_28_end[];
extern const char dorv_cmap_29_begin[];
extern const char dorv_cmap_29_end[];
extern const char dorv_cmap_30_begin[];
extern const char dorv_cmap_30_end[];
extern const char dorv_cmap_31_begin[];
extern const char dorv_cmap_31_end[];
extern const char dorv_cmap_32_begin[];
extern const char dorv_cmap_32_end[];
extern const char dorv_cmap_33_begin[];
extern const char dorv_cmap_33_end[];
extern const char dorv_cmap_34_begin[];
extern const char dorv_cmap_34_end[];
extern const char dorv_cmap_35_begin[];
extern const char dorv_cmap_35_end[];
extern const char dorv_cmap_36_begin[];
extern const char dorv_cmap_36_end[];
extern const char dorv_cmap_37_begin[];
extern const char dorv_cmap_37_end[];
extern const char dorv_cmap_38_begin[];
extern const char dorv_cmap_38_end[];
extern const char dorv_cmap_39_begin[];
extern const char dorv_cmap_39_end[];
extern const char dorv_cmap_40_begin[];
extern const char dorv_cmap_40_end[];
extern const char dorv_cmap_41_begin[];
extern const char dorv_cmap_41_end[];
extern const char dorv_cmap_42_begin[];
extern const char dorv_cmap_42_end[];
extern const char dorv_cmap_43_begin[];
extern const char dorv_cmap_43_end[];
extern const char dorv_cmap_44_begin[];
extern const char dorv_cmap_44_end[];
extern const char dorv_cmap_45_begin[];
extern const char dorv_cmap_45_end[];
extern const char dorv_cmap_46_begin[];
extern const char dorv_cmap_46_end[];
extern const char dorv_cmap_47_begin[];
extern const char dorv_cmap_47_end[];
extern const char dorv_cmap_48_begin[];
extern const char dorv_cmap_48_end[];
extern const char dorv_cmap_49_begin[];
extern const char dorv_cmap_49_end[];
extern const char dorv_cmap_50_begin[];
extern const char dorv_cmap_50_end[];
extern const char dorv_cmap_51_begin[];
extern const char dorv_cmap_51_end[];
extern const char dorv_cmap_52_begin[];
extern const char dorv_cmap_52_end[];
extern const char dorv_cmap_53_begin[];
extern const char dorv_cmap_53_end[];
extern const char dorv_cmap_54_begin[];
extern const char dorv_cmap_54_end[];
// Index 55, 57 and 59 show byte order at work. ETen-B5-H comes before ETenms-B5-H because '-'
// (0x2D) is less than 'm' (0x6D). Both come before EUC-H because 'T' (0x54) is less than 'U'
// (0x55).
extern const char dorv_cmap_55_begin[];
extern const char dorv_cmap_55_end[];
extern const char dorv_cmap_56_begin[];
extern const char dorv_cmap_56_end[];
extern const char dorv_cmap_57_begin[];
extern const char dorv_cmap_57_end[];
extern const char dorv_cmap_58_begin[];
extern const char dorv_cmap_58_end[];
extern const char dorv_cmap_59_begin[];
extern const char dorv_cmap_59_end[];
extern const char dorv_cmap_60_begin[];
extern const char dorv_cmap_60_end[];
extern const char dorv_cmap_61_begin[];
extern const char dorv_cmap_61_end[];
extern const char dorv_cmap_62_begin[];
extern const char dorv_cmap_62_end[];
extern const char dorv_cmap_63_begin[];
extern const char dorv_cmap_63_end[];
extern const char dorv_cmap_64_begin[];
extern const char dorv_cmap_64_end[];
// Index 65 (GB-H) follows index 63 and 64 (GB-EUC-H and GB-EUC-V) because at the fourth byte 'E'
// (0x45) is less than 'H' (0x48).
extern const char dorv_cmap_65_begin[];
extern const char dorv_cmap_65_end[];
extern const char dorv_cmap_66_begin[];
extern const char dorv_cmap_66_end[];
extern const char dorv_cmap_67_begin[];
extern const char dorv_cmap_67_end[];
extern const char dorv_cmap_68_begin[];
extern const char dorv_cmap_68_end[];
// Index 69 (GBK2K-H) follows index 67 and 68 (GBK-EUC-H, GBK-EUC-V) because '-' (0x2D) is less
// than '2' (0x32). It precedes index 71 (GBKp-EUC-H) because '2' is less than 'p' (0x70).
extern const char dorv_cmap_69_begin[];
extern const char dorv_cmap_69_end[];
extern const char dorv_cmap_70_begin[];
extern const char dorv_cmap_70_end[];
extern const char dorv_cmap_71_begin[];
extern const char dorv_cmap_71_end[];
extern const char dorv_cmap_72_begin[];
extern const char dorv_cmap_72_end[];
extern const char dorv_cmap_73_begin[];
extern const char dorv_cmap_73_end[];
extern const char dorv_cmap_74_begin[];
extern const char dorv_cmap_74_end[];
extern const char dorv_cmap_75_begin[];
extern const char dorv_cmap_75_end[];
extern const char dorv_cmap_76_begin[];
extern const char dorv_cmap_76_end[];
// Index 77 (GBTpc-EUC-H) comes before index 79 (GBpc-EUC-H) because at the third byte 'T' (0x54)
// is less than 'p' (0x70). Uppercase letters precede lowercase ones, so the order is not
// alphabetical ignoring case.
extern const char dorv_cmap_77_begin[];
extern const char dorv_cmap_77_end[];
extern const char dorv_cmap_78_begin[];
extern const char dorv_cmap_78_end[];
extern const char dorv_cmap_79_begin[];
extern const char dorv_cmap_79_end[];
extern const char dorv_cmap_80_begin[];
extern const char dorv_cmap_80_end[];
// Index 81 is the one-byte name H. It follows GBpc-EUC-V because 'G' is less than 'H'. It precedes
// HKscs-B5-H because a name that is a proper prefix of another sorts first.
extern const char dorv_cmap_81_begin[];
extern const char dorv_cmap_81_end[];
extern const char dorv_cmap_82_begin[];
extern const char dorv_cmap_82_end[];
extern const char dorv_cmap_83_begin[];
extern const char dorv_cmap_83_end[];
extern const char dorv_cmap_84_begin[];
extern const char dorv_cmap_84_end[];
extern const char dorv_cmap_85_begin[];
extern const char dorv_cmap_85_end[];
extern const char dorv_cmap_86_begin[];
extern const char dorv_cmap_86_end[];
extern const char dorv_cmap_87_begin[];
extern const char dorv_cmap_87_end[];
extern const char dorv_cmap_88_begin[];
extern const char dorv_cmap_88_end[];
// Index 88 to 91 show prefix and letter order together. KSCms-UHC-H precedes KSCms-UHC-HW-H
// because it is a proper prefix. KSCms-UHC-HW-V precedes KSCms-UHC-V because 'H' (0x48) is less
// than 'V' (0x56).
extern const char dorv_cmap_89_begin[];
extern const char dorv_cmap_89_end[];
extern const char dorv_cmap_90_begin[];
extern const char dorv_cmap_90_end[];
extern const char dorv_cmap_91_begin[];
extern const char dorv_cmap_91_end[];
extern const char dorv_cmap_92_begin[];
extern const char dorv_cmap_92_end[];
extern const char dorv_cmap_93_begin[];
extern const char dorv_cmap_93_end[];
extern const char dorv_cmap_94_begin[];
extern const char dorv_cmap_94_end[];
extern const char dorv_cmap_95_begin[];
extern const char dorv_cmap_95_end[];
extern const char dorv_cmap_96_begin[];
extern const char dorv_cmap_96_end[];
extern const char dorv_cmap_97_begin[];
extern const char dorv_cmap_97_end[];
extern const char dorv_cmap_98_begin[];
extern const char dorv_cmap_98_end[];
extern const char dorv_cmap_99_begin[];
extern const char dorv_cmap_99_end[];
extern const char dorv_cmap_100_begin[];
extern const char dorv_cmap_100_end[];
// Index 101 to 106 compare bytes, not numbers. UTF16 sorts before UTF32, and UTF32 before UTF8,
// because '1' is less than '3' and '3' is less than '8'. So UniGB-UTF8-H comes after
// UniGB-UTF32-V.
extern const char dorv_cmap_101_begin[];
extern const char dorv_cmap_101_end[];
extern const char dorv_cmap_102_begin[];
extern const char dorv_cmap_102_end[];
extern const char dorv_cmap_103_begin[];
extern const char dorv_cmap_103_end[];
extern const char dorv_cmap_104_begin[];
extern const char dorv_cmap_104_end[];
extern const char dorv_cmap_105_begin[];
extern const char dorv_cmap_105_end[];
extern const char dorv_cmap_106_begin[];
extern const char dorv_cmap_106_end[];
extern const char dorv_cmap_107_begin[];
extern const char dorv_cmap_107_end[];
// Index 108 and 109 (UniJIS-UCS2-HW-H and -V) sit between index 107 (UniJIS-UCS2-H) and index 110
// (UniJIS-UCS2-V). UniJIS-UCS2-H is their proper prefix, and 'H' is less than 'V'.
extern const char dorv_cmap_108_begin[];
extern const char dorv_cmap_108_end[];
extern const char dorv_cmap_109_begin[];
extern const char dorv_cmap_109_end[];
extern const char dorv_cmap_110_begin[];
extern const char dorv_cmap_110_end[];
extern const char dorv_cmap_111_begin[];
extern const char dorv_cmap_111_end[];
extern const char dorv_cmap_112_begin[];
extern const char dorv_cmap_112_end[];
extern const char dorv_cmap_113_begin[];
extern const char dorv_cmap_113_end[];
extern const char dorv_cmap_114_begin[];
extern const char dorv_cmap_114_end[];
extern const char dorv_cmap_115_begin[];
extern const char dorv_cmap_115_end[];
extern const char dorv_cmap_116_begin[];
extern const char dorv_cmap_116_end[];
// Index 117 is the one-byte name V, the last row. 'V' (0x56) is greater than the first byte of
// every other name, the largest of which is 'U' (0x55).
extern const char dorv_cmap_117_begin[];
extern const char dorv_cmap_117_end[];
}
// clang-format on

namespace dorv::predefined_cmaps {

namespace {

// One row of the lookup table. name refers to a string literal, and begin and end refer to the
// embedded section; all three have static storage, so a row and anything built from it stay valid
// for the whole run.
struct Entry {
    // Compared as bytes by both the table order and get. Names must be unique and rows strictly
    // increasing, because std::lower_bound assumes that order. One row out of place can make get
    // miss a name that is present.
    std::string_view name;
    // [begin, end) is the whole embedded text, read from the asm labels of the same index.
    const char* begin;
    const char* end;
};

// Sorted by name bytes.
const std::array<Entry, kCount> kEntries = {{
    {"83pv-RKSJ-H", dorv_cmap_0_begin, dorv_cmap_0_end},
    {"90ms-RKSJ-H", dorv_cmap_1_begin, dorv_cmap_1_end},
    {"90ms-RKSJ-V", dorv_cmap_2_begin, dorv_cmap_2_end},
    {"90msp-RKSJ-H", dorv_cmap_3_begin, dorv_cmap_3_end},
    {"90msp-RKSJ-V", dorv_cmap_4_begin, dorv_cmap_4_end},
    {"90pv-RKSJ-H", dorv_cmap_5_begin, dorv_cmap_5_end},
    {"90pv-RKSJ-V", dorv_cmap_6_begin, dorv_cmap_6_end},
    {"Add-RKSJ-H", dorv_cmap_7_begin, dorv_cmap_7_end},
    {"Add-RKSJ-V", dorv_cmap_8_begin, dorv_cmap_8_end},
    {"Adobe-CNS1-0", dorv_cmap_9_begin, dorv_cmap_9_end},
    {"Adobe-CNS1-1", dorv_cmap_10_begin, dorv_cmap_10_end},
    {"Adobe-CNS1-2", dorv_cmap_11_begin, dorv_cmap_11_end},
    {"Adobe-CNS1-3", dorv_cmap_12_begin, dorv_cmap_12_end},
    {"Adobe-CNS1-4", dorv_cmap_13_begin, dorv_cmap_13_end},
    {"Adobe-CNS1-5", dorv_cmap_14_begin, dorv_cmap_14_end},
    {"Adobe-CNS1-6", dorv_cmap_15_begin, dorv_cmap_15_end},
    {"Adobe-CNS1-7", dorv_cmap_16_begin, dorv_cmap_16_end},
    {"Adobe-CNS1-UCS2", dorv_cmap_17_begin, dorv_cmap_17_end},
    {"Adobe-GB1-0", dorv_cmap_18_begin, dorv_cmap_18_end},
    {"Adobe-GB1-1", dorv_cmap_19_begin, dorv_cmap_19_end},
    {"Adobe-GB1-2", dorv_cmap_20_begin, dorv_cmap_20_end},
    {"Adobe-GB1-3", dorv_cmap_21_begin, dorv_cmap_21_end},
    {"Adobe-GB1-4", dorv_cmap_22_begin, dorv_cmap_22_end},
    {"Adobe-GB1-5", dorv_cmap_23_begin, dorv_cmap_23_end},
    {"Adobe-GB1-6", dorv_cmap_24_begin, dorv_cmap_24_end},
    {"Adobe-GB1-UCS2", dorv_cmap_25_begin, dorv_cmap_25_end},
    {"Adobe-Japan1-0", dorv_cmap_26_begin, dorv_cmap_26_end},
    {"Adobe-Japan1-1", dorv_cmap_27_begin, dorv_cmap_27_end},
    {"Adobe-Japan1-2", dorv_cmap_28_begin, dorv_cmap_28_end},
    {"Adobe-Japan1-3", dorv_cmap_29_begin, dorv_cmap_29_end},
    {"Adobe-Japan1-4", dorv_cmap_30_begin, dorv_cmap_30_end},
    {"Adobe-Japan1-5", dorv_cmap_31_begin, dorv_cmap_31_end},
    {"Adobe-Japan1-6", dorv_cmap_32_begin, dorv_cmap_32_end},
    {"Adobe-Japan1-7", dorv_cmap_33_begin, dorv_cmap_33_end},
    {"Adobe-Japan1-UCS2", dorv_cmap_34_begin, dorv_cmap_34_end},
    {"Adobe-Japan2-0", dorv_cmap_35_begin, dorv_cmap_35_end},
    {"Adobe-KR-0", dorv_cmap_36_begin, dorv_cmap_36_end},
    {"Adobe-KR-1", dorv_cmap_37_begin, dorv_cmap_37_end},
    {"Adobe-KR-2", dorv_cmap_38_begin, dorv_cmap_38_end},
    {"Adobe-KR-3", dorv_cmap_39_begin, dorv_cmap_39_end},
    {"Adobe-KR-4", dorv_cmap_40_begin, dorv_cmap_40_end},
    {"Adobe-KR-5", dorv_cmap_41_begin, dorv_cmap_41_end},
    {"Adobe-KR-6", dorv_cmap_42_begin, dorv_cmap_42_end},
    {"Adobe-KR-7", dorv_cmap_43_begin, dorv_cmap_43_end},
    {"Adobe-KR-8", dorv_cmap_44_begin, dorv_cmap_44_end},
    {"Adobe-KR-9", dorv_cmap_45_begin, dorv_cmap_45_end},
    {"Adobe-KR-UCS2", dorv_cmap_46_begin, dorv_cmap_46_end},
    {"Adobe-Korea1-0", dorv_cmap_47_begin, dorv_cmap_47_end},
    {"Adobe-Korea1-1", dorv_cmap_48_begin, dorv_cmap_48_end},
    {"Adobe-Korea1-2", dorv_cmap_49_begin, dorv_cmap_49_end},
    {"Adobe-Korea1-UCS2", dorv_cmap_50_begin, dorv_cmap_50_end},
    {"B5pc-H", dorv_cmap_51_begin, dorv_cmap_51_end},
    {"B5pc-V", dorv_cmap_52_begin, dorv_cmap_52_end},
    {"CNS-EUC-H", dorv_cmap_53_begin, dorv_cmap_53_end},
    {"CNS-EUC-V", dorv_cmap_54_begin, dorv_cmap_54_end},
    {"ETen-B5-H", dorv_cmap_55_begin, dorv_cmap_55_end},
    {"ETen-B5-V", dorv_cmap_56_begin, dorv_cmap_56_end},
    {"ETenms-B5-H", dorv_cmap_57_begin, dorv_cmap_57_end},
    {"ETenms-B5-V", dorv_cmap_58_begin, dorv_cmap_58_end},
    {"EUC-H", dorv_cmap_59_begin, dorv_cmap_59_end},
    {"EUC-V", dorv_cmap_60_begin, dorv_cmap_60_end},
    {"Ext-RKSJ-H", dorv_cmap_61_begin, dorv_cmap_61_end},
    {"Ext-RKSJ-V", dorv_cmap_62_begin, dorv_cmap_62_end},
    {"GB-EUC-H", dorv_cmap_63_begin, dorv_cmap_63_end},
    {"GB-EUC-V", dorv_cmap_64_begin, dorv_cmap_64_end},
    {"GB-H", dorv_cmap_65_begin, dorv_cmap_65_end},
    {"GB-V", dorv_cmap_66_begin, dorv_cmap_66_end},
    {"GBK-EUC-H", dorv_cmap_67_begin, dorv_cmap_67_end},
    {"GBK-EUC-V", dorv_cmap_68_begin, dorv_cmap_68_end},
    {"GBK2K-H", dorv_cmap_69_begin, dorv_cmap_69_end},
    {"GBK2K-V", dorv_cmap_70_begin, dorv_cmap_70_end},
    {"GBKp-EUC-H", dorv_cmap_71_begin, dorv_cmap_71_end},
    {"GBKp-EUC-V", dorv_cmap_72_begin, dorv_cmap_72_end},
    {"GBT-EUC-H", dorv_cmap_73_begin, dorv_cmap_73_end},
    {"GBT-EUC-V", dorv_cmap_74_begin, dorv_cmap_74_end},
    {"GBT-H", dorv_cmap_75_begin, dorv_cmap_75_end},
    {"GBT-V", dorv_cmap_76_begin, dorv_cmap_76_end},
    {"GBTpc-EUC-H", dorv_cmap_77_begin, dorv_cmap_77_end},
    {"GBTpc-EUC-V", dorv_cmap_78_begin, dorv_cmap_78_end},
    {"GBpc-EUC-H", dorv_cmap_79_begin, dorv_cmap_79_end},
    {"GBpc-EUC-V", dorv_cmap_80_begin, dorv_cmap_80_end},
    {"H", dorv_cmap_81_begin, dorv_cmap_81_end},
    {"HKscs-B5-H", dorv_cmap_82_begin, dorv_cmap_82_end},
    {"HKscs-B5-V", dorv_cmap_83_begin, dorv_cmap_83_end},
    {"Identity-H", dorv_cmap_84_begin, dorv_cmap_84_end},
    {"Identity-V", dorv_cmap_85_begin, dorv_cmap_85_end},
    {"KSC-EUC-H", dorv_cmap_86_begin, dorv_cmap_86_end},
    {"KSC-EUC-V", dorv_cmap_87_begin, dorv_cmap_87_end},
    {"KSCms-UHC-H", dorv_cmap_88_begin, dorv_cmap_88_end},
    {"KSCms-UHC-HW-H", dorv_cmap_89_begin, dorv_cmap_89_end},
    {"KSCms-UHC-HW-V", dorv_cmap_90_begin, dorv_cmap_90_end},
    {"KSCms-UHC-V", dorv_cmap_91_begin, dorv_cmap_91_end},
    {"KSCpc-EUC-H", dorv_cmap_92_begin, dorv_cmap_92_end},
    {"KSCpc-EUC-V", dorv_cmap_93_begin, dorv_cmap_93_end},
    {"UniAKR-UTF16-H", dorv_cmap_94_begin, dorv_cmap_94_end},
    {"UniCNS-UCS2-H", dorv_cmap_95_begin, dorv_cmap_95_end},
    {"UniCNS-UCS2-V", dorv_cmap_96_begin, dorv_cmap_96_end},
    {"UniCNS-UTF16-H", dorv_cmap_97_begin, dorv_cmap_97_end},
    {"UniCNS-UTF16-V", dorv_cmap_98_begin, dorv_cmap_98_end},
    {"UniGB-UCS2-H", dorv_cmap_99_begin, dorv_cmap_99_end},
    {"UniGB-UCS2-V", dorv_cmap_100_begin, dorv_cmap_100_end},
    {"UniGB-UTF16-H", dorv_cmap_101_begin, dorv_cmap_101_end},
    {"UniGB-UTF16-V", dorv_cmap_102_begin, dorv_cmap_102_end},
    {"UniGB-UTF32-H", dorv_cmap_103_begin, dorv_cmap_103_end},
    {"UniGB-UTF32-V", dorv_cmap_104_begin, dorv_cmap_104_end},
    {"UniGB-UTF8-H", dorv_cmap_105_begin, dorv_cmap_105_end},
    {"UniGB-UTF8-V", dorv_cmap_106_begin, dorv_cmap_106_end},
    {"UniJIS-UCS2-H", dorv_cmap_107_begin, dorv_cmap_107_end},
    {"UniJIS-UCS2-HW-H", dorv_cmap_108_begin, dorv_cmap_108_end},
    {"UniJIS-UCS2-HW-V", dorv_cmap_109_begin, dorv_cmap_109_end},
    {"UniJIS-UCS2-V", dorv_cmap_110_begin, dorv_cmap_110_end},
    {"UniJIS-UTF16-H", dorv_cmap_111_begin, dorv_cmap_111_end},
    {"UniJIS-UTF16-V", dorv_cmap_112_begin, dorv_cmap_112_end},
    {"UniKS-UCS2-H", dorv_cmap_113_begin, dorv_cmap_113_end},
    {"UniKS-UCS2-V", dorv_cmap_114_begin, dorv_cmap_114_end},
    {"UniKS-UTF16-H", dorv_cmap_115_begin, dorv_cmap_115_end},
    {"UniKS-UTF16-V", dorv_cmap_116_begin, dorv_cmap_116_end},
    {"V", dorv_cmap_117_begin, dorv_cmap_117_end},
}};

}  // namespace

// Binary search over the sorted kEntries, about seven comparisons for its 118 rows. On a match,
// the result is a view straight into the read-only embedded text, with no copy, and stays valid
// for the life of the program.
std::optional<std::string_view> get(std::string_view name) {
    // The lambda compares a row with the wanted name directly, so no Entry has to be built for the
    // search. lower_bound yields the first row whose name is not less than `name`.
    const auto found = std::lower_bound(
        kEntries.begin(), kEntries.end(), name,
        [](const Entry& entry, std::string_view wanted) { return entry.name < wanted; });
    // lower_bound only finds the first row that is not less, so equality must still be tested.
    // "GB" lands on GB-EUC-H, which differs, so the result is nothing. A name past "V" gives
    // end(). An empty name lands on the first row and also gives nothing. Matching is
    // case-sensitive, so identity-h finds nothing.
    if (found == kEntries.end() || found->name != name)
        return std::nullopt;
    // The length comes from the label difference, not from a terminator, so the view covers
    // exactly the included bytes whatever they contain.
    return std::string_view(found->begin, static_cast<size_t>(found->end - found->begin));
}

// Builds a fresh vector on each call, in table order, so the names come out sorted by bytes. The
// views refer to static literals and outlive the vector.
std::vector<std::string_view> names() {
    std::vector<std::string_view> result;
    // The size is known in advance, so reserving it means the pushes below never reallocate.
    result.reserve(kEntries.size());
    for (const Entry& entry : kEntries)
        result.push_back(entry.name);
    return result;
}

}  // namespace dorv::predefined_cmaps
