/*
 * Google tests of TESKORA's Matrix singular value decomposition and of its inverse. decompose
 * turns the three raw output pointers into owned matrices, and largestDifference compares two
 * matrices entry by entry. orthogonal builds repeatable orthogonal factors, so a test can make a
 * matrix with chosen singular values and know its exact inverse. The cases cover exact small
 * factorisations, rebuilding the matrix from its factors, the size limit, convergence on badly
 * graded matrices, and refusal of singular or non-finite input.
 */
#include "support/TeskoraTestSupport.hpp"
#include "teskora/Matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using TESKORA::Matrix;
using TeskoraTest::expectEntries;
using TeskoraTest::make;

namespace
{

struct Svd
{
    bool success;
    std::string message;
    std::unique_ptr<Matrix> U, W, V;
};

Svd decompose(const Matrix& A, int sizeLimit)
{
    Svd r;
    // The message starts non-empty so that a test can tell whether SVD_decomposition wrote it; the
    // tests expect "" after success.
    r.message = "left over";
    Matrix *U = nullptr, *W = nullptr, *V = nullptr;
    r.success = A.SVD_decomposition(r.message, U, W, V, sizeLimit);
    // Ownership is taken whatever the result, so matrices handed back by a refused call are freed
    // too.
    r.U.reset(U);
    r.W.reset(W);
    r.V.reset(V);
    return r;
}

double largestDifference(const Matrix& A, const Matrix& B)
{
    double worst = 0.0;
    // B must have at least A's rows and columns; only A's sizes are read.
    for (int i = 0; i < A.get_nb_rows(); ++i)
        for (int j = 0; j < A.get_nb_cols(); ++j)
            worst = std::max(worst, std::fabs(A.get(i, j) - B.get(i, j)));
    return worst;
}

} // namespace

// The singular values stay where they are: diag(−2, 3) gives W = diag(2, 3), not sorted by size.
// The sign moves into U, and U W V' = diag(−1·2·1, −1·3·−1) = diag(−2, 3).
TEST(TeskoraMatrixSvd, KnownDecompositionsAreNotSorted)
{
    struct Case
    {
        const char* label;
        Matrix A;
        std::vector<std::vector<double>> U, W, V;
    };
    const std::vector<Case> cases = {
        {"diag(-2, 3)",
         make("A", {{-2, 0}, {0, 3}}),
         {{-1, 0}, {0, -1}},
         {{2, 0}, {0, 3}},
         {{1, 0}, {0, -1}}},
        {"1 x 1 of -5", make("A", {{-5}}), {{-1}}, {{5}}, {{1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const Svd r = decompose(c.A, 0);
        EXPECT_TRUE(r.success);
        EXPECT_EQ("", r.message);
        EXPECT_EQ("MAT_U", r.U->get_name());
        EXPECT_EQ("MAT_W", r.W->get_name());
        EXPECT_EQ("MAT_V", r.V->get_name());
        expectEntries(*r.U, c.U);
        expectEntries(*r.W, c.W);
        expectEntries(*r.V, c.V);
    }
}

TEST(TeskoraMatrixSvd, FactorsReproduceTheMatrix)
{
    const std::vector<Matrix> matrices = {
        make("square", {{4, 1, -2}, {1, 3, 0.5}, {-2, 0.5, 5}}),
        make("tall", {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {-1, 0, 2}, {3, -3, 1}}),
        make("wide", {{1, 2, 3}, {4, 5, 6}}),
    };
    for (const Matrix& A : matrices)
    {
        SCOPED_TRACE(A.get_name());
        const Svd r = decompose(A, 0);
        ASSERT_TRUE(r.success) << r.message;
        // W is square with as many rows as A has columns.
        for (int i = 0; i < A.get_nb_cols(); ++i)
            EXPECT_GE(r.W->get(i, i), 0.0);
        // U W V' must give A back, and V'V must be the identity, both within 1e-12.
        const Matrix back = Matrix::product(*r.U, *r.W, r.V->transpose());
        EXPECT_LT(largestDifference(A, back), 1e-12);
        EXPECT_LT(largestDifference(Matrix::transposeA_product(*r.V, *r.V),
                                    Matrix::identity(A.get_nb_cols())),
                  1e-12);
    }
    // Fewer rows than columns: as many singular values as columns, the
    // last one 0.
    const Svd wide = decompose(matrices[2], 0);
    // The 2 × 3 matrix has rank at most 2, so its third singular value is exactly 0.
    EXPECT_EQ(3, wide.W->get_nb_rows());
    EXPECT_EQ(0.0, wide.W->get(2, 2));
}

TEST(TeskoraMatrixSvd, SizeLimit)
{
    const Matrix A = make("A", {{1, 2, 3}, {4, 5, 6}});
    struct Case
    {
        int limit;
        bool success;
        std::string message;
    };
    // With 2 rows and 3 columns the sum is 5. A limit of 4 is exceeded, 5 is not, and 0 or −1 are
    // accepted for this matrix.
    for (const Case& c :
         std::vector<Case>{{4, false, "SVD_decomposition() error: nbRows+nbCols > 4"},
                           {0, true, ""},
                           {5, true, ""},
                           {-1, true, ""}})
    {
        SCOPED_TRACE(c.limit);
        const Svd r = decompose(A, c.limit);
        EXPECT_EQ(c.success, r.success);
        EXPECT_EQ(c.message, r.message);
        // The three matrices are handed over whatever the result.
        ASSERT_TRUE(r.U && r.W && r.V);
        // On refusal, U still has A's 2 rows by 3 columns, and W and V are 3 × 3.
        EXPECT_EQ(2, r.U->get_nb_rows());
        // A refused decomposition hands back zeros, never unwritten memory.
        if (!c.success)
        {
            expectEntries(*r.U, {{0, 0, 0}, {0, 0, 0}});
            expectEntries(*r.W, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
            expectEntries(*r.V, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
        }
    }
}

TEST(TeskoraMatrixSvd, Inverse)
{
    const Matrix A = make("A", {{4, 1, -2}, {1, 3, 0.5}, {-2, 0.5, 5}});
    const Matrix Ai = A.SVD_inverse();
    EXPECT_EQ("inv(A)", Ai.get_name());
    EXPECT_LT(largestDifference(Matrix::product(Ai, A), Matrix::identity(3)), 1e-12);

    // Only square matrices are inverted; a 2 × 3 matrix throws.
    EXPECT_EQ("Matrix::SVD_inverse(): dimension error",
              TeskoraTest::thrownMessage([] { Matrix("R", 2, 3).SVD_inverse(); }));
}

namespace
{

// Q = H_1 ... H_k, a product of Householder reflections I - 2 v v' with
// scattered unit vectors v: an orthogonal matrix that mixes every entry.
Matrix orthogonal(int n, int k, unsigned seed)
{
    // Each step applies a reflection on the right, Q ← Q(I − 2vv'), row by row: q_i − 2(q_i·v)v'.
    // A product of reflections stays orthogonal.
    Matrix Q = Matrix::identity(n);
    unsigned s = seed;
    for (int r = 0; r < k; ++r)
    {
        std::vector<double> v(static_cast<size_t>(n));
        double norm = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // A fixed integer recurrence, so the same seed gives the same matrix on every run. The
            // 16 bits taken are scaled into [−0.5, 0.5).
            s = s * 1103515245u + 12345u;
            v[i] = ((s >> 8) & 0xffff) / 65536.0 - 0.5;
            norm += v[i] * v[i];
        }
        norm = std::sqrt(norm);
        for (double& x : v)
            x /= norm;
        for (int i = 0; i < n; ++i)
        {
            double d = 0.0;
            for (int j = 0; j < n; ++j)
                d += Q.get(i, j) * v[j];
            for (int j = 0; j < n; ++j)
                Q.set(i, j, Q.get(i, j) - 2 * d * v[j]);
        }
    }
    return Q;
}

} // namespace

TEST(TeskoraMatrixSvd, GradedMatricesConverge)
{
    // 200 x 200 with singular values from 1 down to 1e-12: the smallest
    // ones take about 50 sweeps to separate, far beyond the classic 30.
    const int n = 200;
    // Different seeds give U and V that differ.
    const Matrix U = orthogonal(n, 4, 1), V = orthogonal(n, 4, 2);
    Matrix S("S", n, n), Si("Si", n, n);
    for (int i = 0; i < n; ++i)
    {
        // σ_i = 10^(−12 i / 199), so the first is 1 and the last, at i = 199, is 1e-12.
        const double sigma = std::pow(10.0, -12.0 * i / (n - 1));
        S.set(i, i, sigma);
        // With the reciprocals in Si, V Si U' is the exact inverse of U S V'.
        Si.set(i, i, 1.0 / sigma);
    }
    const Matrix A = Matrix::product(U, S, V.transpose());
    const Svd r = decompose(A, 0);
    ASSERT_TRUE(r.success) << r.message;
    EXPECT_LT(largestDifference(A, Matrix::product(*r.U, *r.W, r.V->transpose())), 1e-13);

    // Its inverse, to the accuracy the conditioning (1e12) allows.
    const Matrix exact = Matrix::product(V, Si, U.transpose());
    const Matrix inverse = A.SVD_inverse();
    double difference = 0.0, size = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            difference += std::pow(inverse.get(i, j) - exact.get(i, j), 2);
            size += std::pow(exact.get(i, j), 2);
        }
    // The relative Frobenius error of the inverse must stay below 1e-4.
    EXPECT_LT(std::sqrt(difference / size), 1e-4);
}

TEST(TeskoraMatrixSvd, SingularMatricesAreRefused)
{
    // Singular by construction: the reciprocal of a singular value that is
    // rounding noise around 0 gave entries of 1e15 and more (a zero matrix:
    // NaN) without a word. The cut-off is n eps times the largest singular
    // value; a regular matrix graded down to 1e-12 stays above it
    // (GradedMatricesConverge).
    const int n = 200;
    const Matrix U = orthogonal(n, 4, 1), V = orthogonal(n, 4, 2);
    const auto graded = [&](double smallest)
    {
        Matrix S("S", n, n);
        for (int i = 0; i < n - 1; ++i)
            S.set(i, i, std::pow(10.0, -6.0 * i / (n - 2)));
        S.set(n - 1, n - 1, smallest);
        return Matrix::product(U, S, V.transpose());
    };
    struct Case
    {
        const char* label;
        Matrix A;
        int n;
    };
    // c.n is the dimension that the message names in its cut-off.
    for (const Case& c : std::vector<Case>{
             {"a zero column", make("A", {{1, 0}, {3, 0}}), 2},
             {"rank one", make("A", {{1, 2}, {2, 4}}), 2},
             {"zero", Matrix("A", 3, 3), 3},
             {"a row the sum of the others", make("A", {{1, 2, 3}, {4, 5, 6}, {5, 7, 9}}), 3},
             {"one singular value 0", graded(0.0), n},
             {"one singular value 1e-15, below 200 eps", graded(1e-15), n},
         })
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ("Matrix::SVD_inverse(): singular matrix (a singular value at most " +
                      std::to_string(c.n) + " eps times the largest)",
                  TeskoraTest::thrownMessage([&] { c.A.SVD_inverse(); }));
    }
}

TEST(TeskoraMatrixSvd, FailuresAreReportedAndNeverInverted)
{
    // A NaN or an infinity never converges: the decomposition says so at
    // once, and the inverse refuses it instead of returning garbage.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        const Matrix A = make("A", {{1, 2}, {bad, 4}});
        const Svd r = decompose(A, 0);
        EXPECT_FALSE(r.success);
        EXPECT_EQ("SVD_decomposition() error: the matrix has an entry that is not a finite number",
                  r.message);
        // The inverse's message repeats the decomposition's message after its own prefix.
        EXPECT_EQ("Matrix::SVD_inverse(): SVD_decomposition() error: the matrix has an entry that "
                  "is not a finite "
                  "number",
                  TeskoraTest::thrownMessage([&] { A.SVD_inverse(); }));
    }
}
