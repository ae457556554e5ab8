/*
 * Decides whether locked vertices hold the whole of a cloth's simulation mesh. The index list is
 * range-checked and turned into unique edges plus a list of edge numbers per vertex. A depth-first
 * walk over those lists, started from each locked vertex not yet reached, marks the edges it
 * meets, and any edge left unmarked refuses the mesh.
 */
#include "Engine/Model/MdlClothValidate.h"

#include <utility>
#include <vector>

#include "Base/rtl/Log.h"

bool MdlClothValidate(u32 vertices, u32 indexCount, const u16* indices, u32 locked) {
    if (!indices || indexCount == 0 || indexCount % 3 != 0 || locked == 0 || locked > vertices) return false;
    std::vector<u8> present(vertices, 0);
    for (u32 i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertices) return false;
        present[indices[i]] = 1;
    }
    for (u32 v = 0; v < locked; ++v)
        if (!present[v]) return false;
    // Unique edges in order of first appearance, each listed at both its vertices.
    struct Edge {
        u16 a, b;
    };
    std::vector<Edge> edges;
    std::vector<std::vector<u32>> at(vertices);
    for (u32 t = 0; t < indexCount; t += 3)
        for (u32 k = 0; k < 3; ++k) {
            u16 a = indices[t + k], b = indices[t + (k + 1) % 3];
            // Ordering the pair lets triangles (0, 1, 2) and (2, 1, 3) share edge (1, 2), which
            // they run in opposite directions.
            if (a > b) std::swap(a, b);
            bool known = false;
            for (u32 e : at[a]) known |= edges[e].a == a && edges[e].b == b;
            // A repeated index, as in (4, 4, 5), would give an edge from 4 to itself, so it is
            // skipped.
            if (known || a == b) continue;
            at[a].push_back(u32(edges.size()));
            at[b].push_back(u32(edges.size()));
            edges.push_back({a, b});
        }
    std::vector<u8> marked(edges.size(), 0), seen(vertices, 0);
    std::vector<u32> stack;
    for (u32 v = 0; v < locked; ++v) {
        if (seen[v]) continue;
        seen[v] = 1;
        stack.push_back(v);
        while (!stack.empty()) {
            const u32 cur = stack.back();
            stack.pop_back();
            for (u32 e : at[cur]) {
                marked[e] = 1;
                const u32 other = edges[e].a == cur ? edges[e].b : edges[e].a;
                if (!seen[other]) {
                    seen[other] = 1;
                    stack.push_back(other);
                }
            }
        }
    }
    for (size_t e = 0; e < edges.size(); ++e)
        if (!marked[e]) {
            LogPrintA(2, "Cloth edge (%u, %u) is not connected to a locked vertex.", u32(edges[e].a), u32(edges[e].b));
            return false;
        }
    return true;
}
