"""The README's example block, run as written: the first page a user reads
must not drift from what quelt does.  Every expression statement in the block
carries its result as a trailing comment, the value's repr up to the first
": " (what follows is prose); each is checked, in order, in one namespace."""

import ast
import io
import pathlib
import tokenize

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def example_block():
    text = README.read_text()
    start = text.index("```python\n") + len("```python\n")
    return text[start:text.index("```", start)]


def annotated_statements(source):
    """Each top-level statement with the result its last line's comment states (None for other statements)."""
    comments = {tok.start[0]: tok.string.removeprefix("#").strip()
                for tok in tokenize.generate_tokens(io.StringIO(source).readline) if tok.type == tokenize.COMMENT}
    for node in ast.parse(source).body:
        expected = None
        if isinstance(node, ast.Expr):
            assert node.end_lineno in comments, f"line {node.end_lineno}: an example without its result"
            expected = comments[node.end_lineno].split(": ", 1)[0]
        yield node, expected


def test_readme_example_results():
    source = example_block()
    namespace = {"__name__": "readme"}
    checked = []
    for node, expected in annotated_statements(source):
        where = f"README example line {node.lineno}: {ast.get_source_segment(source, node)}"
        if expected is None:
            exec(compile(ast.Module([node], []), "README.md", "exec"), namespace)
        else:
            value = eval(compile(ast.Expression(node.value), "README.md", "eval"), namespace)
            assert repr(value) == expected, where
            checked.append(where)
    assert checked, "the README's example block states no results"

