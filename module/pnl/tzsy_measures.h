#pragma once
// The eleven measures of the profit-and-loss view, in the order of the grid's columns,
// of the statement's amount columns, of the highlight test and of the filter's terms.
#include <array>

#include "module/common/measure.h"

inline constexpr std::array<TMeasure, 11> kTzsyMeasures{{
    {"jtzsy", "交易性金融资产-投资收益"},
    {"jgyjzbd", "交易性金融资产-公允价值变动损益"},
    {"ktzsy", "可供出售金融资产-投资收益"},
    {"kgyjzbd", "可供出售金融资产-公允价值变动损益"},
    {"ctzsy", "持有至到期投资-投资收益"},
    {"ftzsy", "交易性金融负债-投资收益"},
    {"fgyjzbd", "交易性金融负债-公允价值变动损益"},
    {"ytzsy", "衍生工具-投资收益"},
    {"ygyjzbd", "衍生工具-公允价值变动损益"},
    {"mrfslxsr", "买入返售利息收入"},
    {"mchglxzc", "卖出回购利息支出"},
}};

// The first nine own columns are widened in the own-figures layout; the two interest
// measures keep their width.
inline constexpr size_t kTzsyWidenedMeasures = 9;
