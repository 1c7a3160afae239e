#pragma once

// Free geometry functions of the vector shapes: quadratic roots, the true bounds of a
// cubic curve, squared distances and segment intersection. Doubles in, so they serve
// device twips and raw 16.16 values alike.

#include "pdfmodel/objects/Matrix.h"
#include "pdfmodel/objects/Twips.h"

// Real roots of a x² + b x + c; a = 0 gives the linear root -c / b (none when b is 0 too);
// a negative discriminant gives none. Returns the number of roots written.
int SolveQuadratic(double a, double b, double c, double roots[2]);

// The box of the cubic curve p0..p3: its end points plus its extremes inside (0, 1),
// each coordinate rounded to the nearest integer.
TwipsRect GetBezierBounds(const MatrixPoint p[4]);

double GetSquaredDistance(double x1, double y1, double x2, double y2);

enum SegmentIntersection : int {
    kLinesParallel = 0,
    kLinesCollinear = 1,
    kLinesCrossOutside = 2,
    kSegmentsCross = 3,
};

// Segment a0-a1 against b0-b1; at receives the crossing point for kSegmentsCross (both
// parameters in [0, 1]) and kLinesCrossOutside.
SegmentIntersection IntersectSegments(MatrixPoint a0, MatrixPoint a1, MatrixPoint b0, MatrixPoint b1,
                                      MatrixPoint* at);
