"""The type stubs an editor reads say what the modules hold: the same public names, the same
members of each class, the same parameters; and every function says its contract."""
import ast
import importlib
import inspect
import pathlib

import pytest

MODULES = ["config_loader", "alert_normalizer"]


def stub_of(module):
    folder = pathlib.Path(module.__file__).parent
    assert (folder / "py.typed").is_file()
    return ast.parse((folder / "__init__.pyi").read_text(encoding="utf-8"))


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_names(tree):
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
    return names


@pytest.mark.parametrize("name", MODULES)
def test_stubs_name_the_modules_public_names(name):
    module = importlib.import_module(name)
    declared = stub_names(stub_of(module))
    assert public(declared) == set(module.__all__)
    for item in module.__all__:
        getattr(module, item)


@pytest.mark.parametrize("name", MODULES)
def test_stubbed_classes_and_functions_match_the_runtime(name):
    module = importlib.import_module(name)
    for item, node in stub_names(stub_of(module)).items():
        if item.startswith("_"):
            continue
        runtime = getattr(module, item)
        if isinstance(node, ast.ClassDef):
            # Class constants are ClassVar; other annotations are attributes of instances.
            members = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | \
                      {n.target.id for n in node.body if isinstance(n, ast.AnnAssign)
                       and "ClassVar" in ast.unparse(n.annotation)}
            assert not members - set(dir(runtime)), item
            own = {n for n, v in vars(runtime).items() if callable(v) and not n.startswith("__")}
            assert own <= members, f"{item}: not in the stub: {own - members}"
        elif isinstance(node, ast.FunctionDef):
            assert runtime.__doc__, f"{item} has no docstring"
            stubbed = [a.arg for a in node.args.args]
            if runtime.__text_signature__ is not None:  # a C API function's own signature
                assert stubbed == list(inspect.signature(runtime).parameters), item
            else:  # pybind11 writes the signature as the docstring's first line
                signature = runtime.__doc__.splitlines()[0]
                assert signature.startswith(f"{item}("), signature
                assert [p.split(":")[0].strip() for p in signature[len(item) + 1:].split(") ->")[0].split(",") if p] == stubbed, signature
