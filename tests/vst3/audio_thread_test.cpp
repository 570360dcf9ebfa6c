// Allocation behaviour of the loaded bundle. The test binary's counting
// operator new (tests/support) is what the bundle's own allocations bind to
// once it is loaded, so allocations inside the plug-in are seen here too.

#include <gtest/gtest.h>

#include "component_fixture.h"
#include "support/alloc_counter.h"

namespace {

using namespace vst3test;
using orvalis::test::allocationCount;

TEST(Vst3Allocation, ProcessAllocatesNothing) {
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    Plugin plug(mod);
    ASSERT_TRUE(plug.ok() && plug.start());

    // Creating a component is counted: the counter sees inside the bundle.
    const auto before = allocationCount();
    {
        Plugin other(mod);
        ASSERT_TRUE(other.ok());
    }
    ASSERT_GT(allocationCount(), before);

    Block<float> blk(5000, 2, 2);  // longer than one engine chunk
    blk.fillInput();
    Block<double> blk64(300, 2, 2);
    blk64.fillInput();
    ValueQueue trim(29, {{10, 0.2}, {4000, 0.6}});
    ValueQueue prog(1000, {{100, 20.0 / 71.0}});
    ValueQueue crash(27, {{50, 1.0}});
    ParamChanges changes;
    changes.add(&trim);
    changes.add(&prog);
    changes.add(&crash);
    blk.data.inputParameterChanges = &changes;
    Vst::ProcessContext ctx{};
    ctx.state = Vst::ProcessContext::kTempoValid;
    ctx.tempo = 133.0;
    blk.data.processContext = &ctx;

    const auto start = allocationCount();
    ASSERT_EQ(plug.processor->process(blk.data), kResultOk);
    ASSERT_EQ(plug.processor->process(blk64.data), kResultOk);
    EXPECT_EQ(allocationCount(), start);
}

TEST(Vst3Allocation, CreateInstanceReportsOutOfMemoryAndLeavesNoObject) {
    LoadedModule mod;
    ASSERT_TRUE(mod.ok()) << mod.error();
    const auto cid = reinterpret_cast<FIDString>(kOrvalisCid);
    const auto iid = reinterpret_cast<FIDString>(Vst::IComponent::iid.toTUID());
    // Fail the first, second, ... allocation until creation gets through.
    bool created = false;
    for (std::size_t allowed = 0; allowed < 200 && !created; ++allowed) {
        void* obj = reinterpret_cast<void*>(1);
        tresult result = kResultFalse;
        {
            orvalis::test::ScopedAllocationFailure fail(allowed);
            result = mod.factory()->createInstance(cid, iid, &obj);
        }
        if (result == kResultOk) {
            created = true;
            ASSERT_NE(obj, nullptr);
            EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
        } else {
            EXPECT_EQ(result, kOutOfMemory) << "allowed " << allowed;
            EXPECT_EQ(obj, nullptr);
        }
    }
    EXPECT_TRUE(created);
}

}  // namespace
