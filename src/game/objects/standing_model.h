#pragma once
// Placed objects given a model by script: the model is a mesh file (z up)
// and the placed box has the world's axes, so the model stands up on the
// box's rows each time its pose is evaluated.
#include <cstdint>

#include "game/objects/instance_game.h"
#include "scene/instances/sarvel_instance_game.h"

// Row i of the model = the mesh file's row i taken through the box's rows.
inline void StandModelOnRows(CSarvelInstanceGame& p_rModel, const float p_aafRows[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p_rModel.m_aafRotation[i][j] = kMeshFileToWorldRows[i][0] * p_aafRows[0][j] +
                                           kMeshFileToWorldRows[i][1] * p_aafRows[1][j] +
                                           kMeshFileToWorldRows[i][2] * p_aafRows[2][j];
}

// CInstance_Game::UpdateVisual for an object whose model stands up: posed
// standing first (the frame's pose is the standing one whoever asks for it
// next), and left standing for the submission.
inline void UpdateStandingModel(CInstance_Game& p_rObject, uint32_t p_nFlags)
{
    CSarvelInstanceGame* pModel = p_rObject.GetRenderModel();
    if (pModel != nullptr && (p_nFlags & kVisualEvaluatePose))
    {
        if (g_pSarvelInstanceGameManager != nullptr)
            g_pSarvelInstanceGameManager->SyncFromWorldInstance(p_rObject.m_nId);
        StandModelOnRows(*pModel, p_rObject.m_aafRotation);
        pModel->UpdateVisual(kVisualEvaluatePose);
    }
    p_rObject.CInstance_Game::UpdateVisual(p_nFlags);
    if (pModel != nullptr)
        StandModelOnRows(*pModel, p_rObject.m_aafRotation);
}
