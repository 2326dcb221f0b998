#include "graph/PHClasses6_Crossbar.h"

#include <gtest/gtest.h>

namespace pixhaul {
namespace {

// An input pin that counts its destructions.
class CountedInput : public TMWCrossBarInputPin {
public:
    explicit CountedInput(int& freed) : freed_(freed) {}
    ~CountedInput() override { ++freed_; }

private:
    int& freed_;
};

TEST(CrossbarModel, AnOutputPinOwnsAndFreesItsInputs) {
    int freed = 0;
    {
        TMWCrossBarOutputPin output;
        for (int i = 0; i < 3; ++i) {
            auto* input = new CountedInput(freed);
            input->PinIndex = i;
            input->Routable = i != 1;
            output.Inputs->Add(input);
        }
        ASSERT_EQ(output.Inputs->Count(), 3);
        EXPECT_EQ(output.Input(2)->PinIndex, 2);
        EXPECT_FALSE(output.Input(1)->Routable);
        output.Inputs->Delete(0);
        EXPECT_EQ(freed, 1) << "a deleted input is freed at once";
    }
    EXPECT_EQ(freed, 3) << "destroying the output frees the rest";
}

TEST(CrossbarModel, AnIndexOutsideTheInputsIsTheListsIndexError) {
    TMWCrossBarOutputPin output;
    EXPECT_THROW(output.Input(0), win::EListError);
}

}  // namespace
}  // namespace pixhaul
