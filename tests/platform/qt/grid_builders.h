/*
 * Builds a filled comparison grid for tests in one call: a dataset, a data source and a grid with
 * four columns, three of them under a common title. A handler that colours rows can be added
 * separately; it reads the dataset's current record.
 */
#pragma once
// A small grid over a dataset, laid out as the securities view lays out its comparison.
#include "platform/data/ado_dataset.h"
#include "platform/data/data_source.h"
#include "platform/grid/db_grid_eh.h"

struct TestRow {
    const char* category;
    double eas, fa, ce;
};

// The values are set by position, in the order of the field definitions, so the two lists must
// change together.
inline _RecordsetPtr MakeGridRecordset(const std::vector<TestRow>& rows) {
    _RecordsetPtr rs = TRecordset::Create({TFieldDef{"vc_ywlb", ftString, true}, TFieldDef{"en_cb_eas", ftFloat, true},
                                           TFieldDef{"en_cb_fa", ftFloat, true}, TFieldDef{"en_cb_ce", ftFloat, true}});
    for (const TestRow& r : rows) {
        auto row = rs->Row(rs->AppendRow());
        row[0] = Variant(String(r.category));
        row[1] = Variant(r.eas);
        row[2] = Variant(r.fa);
        row[3] = Variant(r.ce);
    }
    return rs;
}

// Marks rows with a difference and the subtotal rows in yellow with black text.
inline void MarkDifferences(TDBGridEh& grid, TADODataSet& ds) {
    // Holds the dataset by reference: it must live as long as the grid may ask for colours.
    grid.OnGetCellParams = [&ds](TObject*, TColumnEh*, TFont* font, TColor& background, TGridDrawState) {
        if (ds.FieldByName("en_cb_ce")->AsFloat() != 0 || ds.FieldByName("vc_ywlb")->AsString() == "小计") {
            background = clYellow;
            font->Color = clBlack;
        }
    };
}

struct GridFixtureParts {
    TADODataSet* ds;
    TDataSource* source;
    TDBGridEh* grid;
};

// The owner frees the three parts, so the returned pointers are borrowed; the parent only places
// the grid.
inline GridFixtureParts MakeComparisonGrid(TComponent* owner, TWinControl* parent, const std::vector<TestRow>& rows) {
    auto* ds = new TADODataSet(owner);
    auto* source = new TDataSource(owner);
    source->SetDataSet(ds);
    auto* grid = new TDBGridEh(owner);
    grid->SetParent(parent);
    grid->SetAlign(alClient);
    grid->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                      dgConfirmDelete, dgCancelOnExit});
    grid->SetFont(TFont{"宋体", 12, GB2312_CHARSET, clWindowText});
    grid->SetTitleFont(TFont{"宋体", 12, GB2312_CHARSET, clWindowText});
    for (auto [field, title] : {std::pair{"vc_ywlb", "类别"}, {"en_cb_eas", "成本|金蝶EAS"}, {"en_cb_fa", "成本|自营"},
                                {"en_cb_ce", "成本|差额"}}) {
        TColumnEh* c = grid->Columns().Add();
        c->SetFieldName(field);
        c->Title().SetCaption(title);
        c->SetWidth(120);
    }
    grid->SetUseMultiTitle(true);
    grid->SetDataSource(source);
    ds->SetRecordset(MakeGridRecordset(rows));
    ds->Open();
    // Comes after the recordset, whose definitions contain the fields looked up here.
    for (const char* f : {"en_cb_eas", "en_cb_fa", "en_cb_ce"}) ds->FieldByName(f)->SetDisplayFormat("#,##0.00###");
    return {ds, source, grid};
}
