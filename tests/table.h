// Names for the cases of a parameterized test, so a failure says which case
// it was.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Each row of a table after its own `name` field.
struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row> &row) const
    {
        return row.param.name;
    }
};

// Each slice of a test dealt out over a range: Slice0, Slice1, and so on.
struct SliceName {
    template <class Index>
    std::string operator()(const testing::TestParamInfo<Index> &slice) const
    {
        return "Slice" + std::to_string(slice.param);
    }
};
