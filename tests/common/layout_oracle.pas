{ An independent reader and writer of layout streams for the tests: the Free Pascal classes unit's
  own converters. layout_oracle b2t|t2b IN OUT }
program layout_oracle;
{$mode objfpc}
uses Classes;
var
  Source, Target: TFileStream;
begin
  Source := TFileStream.Create(ParamStr(2), fmOpenRead);
  Target := TFileStream.Create(ParamStr(3), fmCreate);
  try
    if ParamStr(1) = 'b2t' then ObjectBinaryToText(Source, Target) else ObjectTextToBinary(Source, Target);
  finally
    Target.Free;
    Source.Free;
  end;
end.
