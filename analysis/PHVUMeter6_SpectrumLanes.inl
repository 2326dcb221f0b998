// The final scaling of the levels as a template over a vector policy P
// (P::F a vector of floats, P::I one of as many integers), so that the
// 128-bit and the 256-bit loops compute the same sums and products. Included inside a
// namespace by the spectrum's sources, after ScalingParams; includes nothing
// itself. P gives Set1, Zero, Add, Sub, Mul, Max, Sqrt, ToFloat, Round
// (to the nearest integer, saturated, NaN as the smallest) and AllLess.

template <class P>
class LaneScaling {
public:
    using F = typename P::F;
    using I = typename P::I;

    explicit LaneScaling(const ScalingParams& p)
        : vf_(P::Set1(static_cast<float>(p.f))), vr_(P::Set1(static_cast<float>(p.range))),
          // R / 700000 once: a multiply a value instead of a division.
          scale_(P::Set1(static_cast<float>(p.range / 700000.0))), base_(P::Set1(static_cast<float>(p.minY))),
          // v F <= 50000 for every v = round(sqrt(s)) with s below (T - 2)^2,
          // T = 50000 / F, allowing for the float root and product.
          floor_(P::Round(base_)),
          quiet_(P::Set1(static_cast<float>((50000.0 / p.f - 2) * (50000.0 / p.f - 2)))),
          squareRoot_(p.squareRoot) {}

    // The levels of squared magnitudes s: those of the rounded roots. All
    // below the floor of the scaling give its bottom, as Apply would,
    // without the two roots.
    I FromSquares(F s) const {
        if (P::AllLess(s, quiet_)) return floor_;
        return Apply(P::Round(P::Sqrt(s)));
    }

    I Apply(I levels) const {
        const F v = P::ToFloat(levels);
        F y = P::Mul(P::Max(P::Sub(P::Mul(v, vf_), P::Set1(50000.0f)), P::Zero()), scale_);
        if (squareRoot_) y = P::Sqrt(P::Mul(vr_, y));
        return P::Round(P::Add(base_, y));
    }

private:
    F vf_, vr_, scale_, base_;
    I floor_;
    F quiet_;
    bool squareRoot_;
};
